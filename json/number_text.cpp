#include "json/number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace corvane::json::detail {

namespace {

// The decimal exponent of the leading significant digit of a valid JSON number, saturated;
// used only to tell overflow from underflow when the conversion is out of range.
long long leading_exponent(std::string_view text)
{
    std::size_t i = text.front() == '-' ? 1 : 0;
    std::size_t int_begin = i;
    while (i < text.size() && is_digit(static_cast<unsigned char>(text[i])))
        ++i;
    std::string_view integer = text.substr(int_begin, i - int_begin);
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
        std::size_t frac_begin = ++i;
        while (i < text.size() && is_digit(static_cast<unsigned char>(text[i])))
            ++i;
        fraction = text.substr(frac_begin, i - frac_begin);
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-')
            negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    auto first = integer.find_first_not_of('0');
    if (first != std::string_view::npos)
        return exponent + static_cast<long long>(integer.size() - first) - 1;
    auto first_fraction = fraction.find_first_not_of('0');
    if (first_fraction != std::string_view::npos)
        return exponent - static_cast<long long>(first_fraction) - 1;
    return std::numeric_limits<long long>::min(); // the number is zero
}

} // namespace

// A valid JSON number as a double; none when its magnitude is beyond the largest double.
// Numbers too small for a double become zero of their sign.
std::optional<double> to_double(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (error == std::errc())
        return value;
    if (error == std::errc::result_out_of_range && leading_exponent(text) < 0)
        return text.front() == '-' ? -0.0 : 0.0;
    return std::nullopt;
}

// The shortest text that reads back as the same double, laid out the way the common
// "shortest round trip" printers do: 1.0, 1.5, 0.001, 1e16, 1.5e-7.
std::string float_text(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e + 1);
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1; // digits before the decimal point
    const int last = point - length; // decimal exponent of the last digit
    if (last >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(last), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

} // namespace corvane::json::detail
