/*
 * Turns JSON text into typed values or Value trees and writes them back as JSON. Decoding runs
 * over a Source, which hands out one token at a time: TextSource scans text and ValueSource walks
 * a parsed tree, so the same decoders serve both. A container token is only announced by
 * next_value; the caller then calls enter, loops over next_key (with member_value or skip_value)
 * or next_element until it answers false, and ends with leave_object or leave_array. An error is
 * passed straight up as a Result, with the line and column added where the source is text. In the
 * other direction Writer appends to one string, with a flag for each open container that decides
 * where commas and line breaks go.
 */
#include "config/json.h"

#include "config/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_map>

namespace corvane::config::json {

namespace {

using detail::Source;
using detail::Token;

// Nested arrays and objects deeper than this are refused by parse(), so that hostile input
// cannot exhaust the stack.
constexpr int s_max_depth = 128;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Judges a valid JSON number by its spelling, not its value: 10 is an integer, while 10.0 and 1e1
// are not, so the integer decoders refuse both.
bool is_integer_text(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// The decimal exponent of the leading significant digit of a valid JSON number, saturated;
// used only to tell overflow from underflow when the conversion is out of range.
long long leading_exponent(std::string_view text)
{
    // The text must be a complete number as TextSource::number() accepts it; the indexing below
    // relies on that, for instance on a digit after the exponent sign.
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
            // Stops growing once it has reached a thousand million, so a very long exponent cannot
            // overflow; the sign of the result is all that to_double needs.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // With a nonzero integer part the leading digit sits at its length minus one: 123.4e5 gives 5
    // + 3 - 1 = 7. Leading zeros do not count.
    auto first = integer.find_first_not_of('0');
    if (first != std::string_view::npos)
        return exponent + static_cast<long long>(integer.size() - first) - 1;
    // For 0.0012 the first nonzero digit is at index 2 of the fraction, so the result is 0 - 2 - 1
    // = -3.
    auto first_fraction = fraction.find_first_not_of('0');
    if (first_fraction != std::string_view::npos)
        return exponent - static_cast<long long>(first_fraction) - 1;
    return std::numeric_limits<long long>::min(); // the number is zero
}

// A valid JSON number as a double; none when its magnitude is beyond the largest double.
// Numbers too small for a double become zero of their sign.
std::optional<double> to_double(std::string_view text)
{
    // std::from_chars ignores the locale, so the decimal point is a full stop whatever the user's
    // language settings are.
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (error == std::errc())
        return value;
    // The library reports too large and too small with the same error and leaves the value unset.
    // The two lie hundreds of powers of ten apart, so the sign of the exponent tells them apart:
    // 1e-400 becomes 0.0, 1e400 gives none.
    if (error == std::errc::result_out_of_range && leading_exponent(text) < 0)
        return text.front() == '-' ? -0.0 : 0.0;
    return std::nullopt;
}

// The shortest text that reads back as the same double, laid out the way the common
// "shortest round trip" printers do: 1.0, 1.5, 0.001, 1e16, 1.5e-7.
std::string float_text(double value)
{
    // The value must be finite: an infinity or NaN has no 'e' to split at. Writer::number(double)
    // filters those out, and to_double yields none. The shortest scientific form of a double fits
    // the buffer with room to spare.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    // Splits the scientific form into bare digits and an exponent, from which the layout is then
    // chosen: 1500 arrives as 1.5e+03 and becomes the digits 15 with exponent 3.
    auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e + 1);
    // std::from_chars accepts no plus sign for integers. If it stayed, the exponent would remain 0
    // and 1500 would be written as 1.5.
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1; // digits before the decimal point
    const int last = point - length; // decimal exponent of the last digit
    // A whole number of at most 16 digits: 1500 has point 4 and last 2, so two zeros are appended
    // and the text is 1500.0. The ".0" keeps it recognisable as a floating point number when read
    // back.
    if (last >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(last), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: 12.5 has the digits 125 and point 2, giving 12, then
        // the point, then 5.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // A small fraction: 0.001 has the digit 1 and point -2, so two zeros go between the
        // decimal point and the digit. The smallest power of ten written this way is 0.00001, with
        // point -4.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Very large and very small values keep an exponent, without a plus sign or padding zeros:
        // 1.5e-07 from the library becomes 1.5e-7, and a single digit gets no decimal point, as in
        // 1e16.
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

// The way a message shows a found string: in double quotes, with quotes, backslashes and
// control characters escaped so that the message stays on one line.
std::string debug_string(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u{";
                if (byte >= 0x10)
                    out += hex[byte >> 4];
                out += hex[byte & 0xf];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Appends the text as a JSON string literal, quotes included. Stretches that need no escape are
// copied in one piece, and each escaped byte ends such a stretch. Bytes from 0x80 up are copied
// unchecked, so the output is valid UTF-8 only if the input is.
void append_quoted(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    // Copies what follows the last escape, or the whole text when nothing needed one.
    out.append(text.substr(run));
    out += '"';
}

// Reads JSON text. Positions follow one rule: an error names the line and the byte column of
// the last character read (1-based; 0 at the start of a line). Where the offending character
// is only looked at, it counts as read.
class TextSource final : public Source {
public:
    // Keeps a view, not a copy: the text must outlive the source.
    explicit TextSource(std::string_view text)
        : m_text(text)
    {
    }

    // Places the message at the last consumed character; peeked() is the counterpart for a
    // character that was looked at but not consumed.
    std::string located(std::string message) const override { return at(std::move(message), m_index); }

    // Consumes a scalar whole, but leaves the bracket of an array or object unread for enter().
    // The token's text is cleared first, so one token can be reused without keeping old content.
    Result<> next_value(Token& token) override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing a value"));
        token.text.clear();
        switch (*peek) {
        // The first letter alone settles which literal is meant; ident() then demands the rest, so
        // "nul" or "nope" fails there.
        case 'n':
            ++m_index;
            token.kind = Value::Kind::null;
            return ident("ull");
        case 't':
            ++m_index;
            token.kind = Value::Kind::boolean;
            token.boolean = true;
            return ident("rue");
        case 'f':
            ++m_index;
            token.kind = Value::Kind::boolean;
            token.boolean = false;
            return ident("alse");
        case '"':
            ++m_index;
            token.kind = Value::Kind::string;
            return string(&token.text);
        case '[':
            token.kind = Value::Kind::array;
            return {};
        case '{':
            token.kind = Value::Kind::object;
            return {};
        default:
            if (*peek == '-' || is_digit(*peek)) {
                std::size_t start = m_index;
                if (auto scanned = number(); !scanned)
                    return scanned;
                token.kind = Value::Kind::number;
                // The number is kept as spelled, not converted: each decoder checks the range of
                // its own type, and a parsed Value can be written back digit for digit.
                token.text.assign(m_text.substr(start, m_index - start));
                return {};
            }
            return fail(peeked("expected value"));
        }
    }

    // Must directly follow a next_value() that announced an array or object, since it steps over
    // the bracket without checking it. The new flag says that no entry has been read yet, so
    // next_entry() expects no comma.
    void enter() override
    {
        ++m_index;
        m_first.push_back(1);
    }

    // On true the colon is still unread, and member_value() or skip_value() has to come next. On
    // false the closing brace stays in place for leave_object().
    Result<bool> next_key(std::string& key) override
    {
        auto more = next_entry('}', "EOF while parsing an object");
        if (!more || !*more)
            return more;
        // Indexing without a bounds check holds here because next_entry() answers true only when a
        // character is waiting.
        if (m_text[m_index] != '"')
            return fail(peeked("key must be a string"));
        ++m_index;
        key.clear();
        if (auto read = string(&key); !read)
            return std::unexpected(std::move(read.error()));
        return true;
    }

    Result<> member_value() override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing an object"));
        if (*peek != ':')
            return fail(peeked("expected `:`"));
        ++m_index;
        return {};
    }

    // Passes over a member the caller does not want. Its syntax is still checked, so malformed
    // text in an ignored member fails the whole read.
    Result<> skip_value() override
    {
        if (auto colon = member_value(); !colon)
            return colon;
        return skip();
    }

    // Once next_key() has answered false, a closing brace is waiting and this just consumes it.
    // The other branches answer a caller that leaves the object before that.
    Result<> leave_object() override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing an object"));
        if (*peek == ',')
            return fail(peeked("trailing comma"));
        if (*peek != '}')
            return fail(peeked("trailing characters"));
        ++m_index;
        m_first.pop_back();
        return {};
    }

    Result<bool> next_element() override { return next_entry(']', "EOF while parsing a list"); }

    // Like leave_object(), this meets something other than the closing bracket only if the caller
    // stops before next_element() has answered false, as when it wants a fixed number of elements.
    Result<> leave_array() override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing a list"));
        if (*peek == ',') {
            // The comma is consumed to see what follows it, so the error is placed at the
            // character after the comma.
            ++m_index;
            auto after = skip_whitespace();
            return fail(peeked(after && *after == ']' ? "trailing comma" : "trailing characters"));
        }
        if (*peek != ']')
            return fail(peeked("trailing characters"));
        ++m_index;
        m_first.pop_back();
        return {};
    }

    // Only whitespace may follow the value; without this call, text such as "{} x" would be
    // accepted.
    Result<> finish() override
    {
        if (skip_whitespace())
            return fail(peeked("trailing characters"));
        return {};
    }

private:
    // Moves to the next entry of the open object or list that `close` ends: past the comma
    // that must part it from the one before. Answers false at the closing character, true
    // with the entry's first character next to read.
    Result<bool> next_entry(char close, const char* end_of_input)
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked(end_of_input));
        if (*peek == close)
            return false;
        // A comma counts as a separator only after an earlier entry. In "[,1]" the flag is still
        // set, so the comma is left as the start of the entry and next_value() refuses it; "[1 2]"
        // ends in the last branch, for want of a comma.
        if (*peek == ',' && !m_first.back()) {
            ++m_index;
            peek = skip_whitespace();
        } else if (m_first.back()) {
            m_first.back() = 0;
        } else {
            return fail(peeked(std::string("expected `,` or `") + close + "`"));
        }
        if (!peek)
            return fail(peeked("EOF while parsing a value"));
        // Reached with the closing character only after a comma, since the same test above has
        // already answered the case without one: "[1,]" fails here.
        if (*peek == close)
            return fail(peeked("trailing comma"));
        return true;
    }

    std::string at(std::string message, std::size_t index) const
    {
        std::size_t line = 1;
        std::size_t column = 0;
        for (std::size_t i = 0; i < index; ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return message.append(" at line ")
            .append(std::to_string(line))
            .append(" column ")
            .append(std::to_string(column));
    }

    // An error about the character just looked at: it counts as read.
    std::string peeked(std::string message) const
    {
        // At the end of the text there is no further character to count, so the index is capped at
        // the size.
        return at(std::move(message), std::min(m_index + 1, m_text.size()));
    }

    // Empty at the end of the text. An empty optional equals no character, so callers can compare
    // the result directly without a separate end test.
    std::optional<unsigned char> peek() const
    {
        if (m_index < m_text.size())
            return static_cast<unsigned char>(m_text[m_index]);
        return std::nullopt;
    }

    // Passes over the four whitespace characters JSON allows and returns the next one without
    // consuming it; empty means the text has ended.
    std::optional<unsigned char> skip_whitespace()
    {
        while (m_index < m_text.size()) {
            char c = m_text[m_index];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return static_cast<unsigned char>(c);
            ++m_index;
        }
        return std::nullopt;
    }

    // Compares the rest of a literal whose first letter has been consumed. What comes after the
    // literal is not examined here: the "x" of "nullx" is refused by whichever call reads on.
    Result<> ident(std::string_view rest)
    {
        for (char expected : rest) {
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a value"));
            if (m_text[m_index++] != expected)
                return fail(located("expected ident"));
        }
        return {};
    }

    // From a '-' or a digit to the end of the number.
    Result<> number()
    {
        // Checks the grammar and advances m_index, nothing more; whether the value fits a type is
        // left to the decoders. The caller cuts the number's text out by the index before and
        // after.
        if (m_text[m_index] == '-')
            ++m_index;
        if (m_index == m_text.size())
            return fail(located("EOF while parsing a value"));
        char first = m_text[m_index++];
        if (first == '0') {
            // JSON allows no leading zeros, so 0 may be followed by a fraction or an exponent but
            // not by another digit: 01 is refused.
            if (auto next = peek(); next && is_digit(*next))
                return fail(peeked("invalid number"));
        } else if (is_digit(static_cast<unsigned char>(first))) {
            while (auto next = peek()) {
                if (!is_digit(*next))
                    break;
                ++m_index;
            }
        } else {
            return fail(located("invalid number"));
        }
        if (peek() == '.') {
            ++m_index;
            bool any = false;
            while (auto next = peek()) {
                if (!is_digit(*next))
                    break;
                ++m_index;
                any = true;
            }
            // At least one digit must follow the point. "1." at the end of the text is reported as
            // an early end, "1.x" as an invalid number.
            if (!any)
                return fail(peeked(peek() ? "invalid number" : "EOF while parsing a value"));
        }
        if (auto next = peek(); next == 'e' || next == 'E') {
            ++m_index;
            if (auto sign = peek(); sign == '+' || sign == '-')
                ++m_index;
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a value"));
            // The exponent also needs at least one digit after its optional sign, which
            // leading_exponent() later takes for granted.
            if (!is_digit(static_cast<unsigned char>(m_text[m_index++])))
                return fail(located("invalid number"));
            while (auto digit = peek()) {
                if (!is_digit(*digit))
                    break;
                ++m_index;
            }
        }
        return {};
    }

    // After the opening quote, to and including the closing quote. With a null `out` the
    // string is checked but not kept.
    Result<> string(std::string* out)
    {
        for (;;) {
            // Plain ASCII is passed over in one run and appended at once. The run ends at a quote,
            // a backslash, a control character or the first byte of a multi-byte character, each
            // of which is handled below.
            std::size_t run = m_index;
            while (m_index < m_text.size()) {
                auto byte = static_cast<unsigned char>(m_text[m_index]);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                    break;
                ++m_index;
            }
            if (out)
                out->append(m_text.substr(run, m_index - run));
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a string"));
            auto byte = static_cast<unsigned char>(m_text[m_index++]);
            if (byte == '"')
                return {};
            if (byte == '\\') {
                if (auto escaped = escape(out); !escaped)
                    return escaped;
                continue;
            }
            if (byte < 0x20)
                return fail(located("control character (\\u0000-\\u001F) found while parsing a string"));
            // The lead byte has already been consumed, hence the index minus one. Checking each
            // sequence here means that strings taken from the text hold valid UTF-8.
            auto sequence = utf8_sequence(m_text, m_index - 1);
            if (!sequence.valid)
                return fail(located("invalid unicode code point"));
            if (out)
                out->append(m_text.substr(m_index - 1, sequence.length));
            // The lead byte was counted when it was read, so only the continuation bytes remain to
            // be passed.
            m_index += sequence.length - 1;
        }
    }

    // Decodes one escape whose backslash has been consumed, appending the result unless `out` is
    // null. The set is exactly JSON's: "\/" yields a slash, and an unknown letter is an error
    // rather than being kept as it is.
    Result<> escape(std::string* out)
    {
        if (m_index == m_text.size())
            return fail(located("EOF while parsing a string"));
        char c = m_text[m_index++];
        char plain = 0;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            plain = c;
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            return unicode_escape(out);
        default:
            return fail(located("invalid escape"));
        }
        if (out)
            *out += plain;
        return {};
    }

    // Reads four hex digits of either case into one 16-bit unit: "00e9" gives 0xe9.
    Result<std::uint32_t> hex4()
    {
        if (m_text.size() - m_index < 4) {
            // Moves to the end so that the error is placed at the end of the text, not at the
            // start of the cut-off escape.
            m_index = m_text.size();
            return fail(located("EOF while parsing a string"));
        }
        std::uint32_t value = 0;
        // A bad digit does not end the loop: all four characters are consumed first, so the error
        // is placed after the fourth. The value is dropped in that case.
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_index++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                valid = false;
            value = value * 16 + digit;
        }
        if (!valid)
            return fail(located("invalid escape"));
        return value;
    }

    Result<> unicode_escape(std::string* out)
    {
        auto first = hex4();
        if (!first)
            return std::unexpected(std::move(first.error()));
        std::uint32_t unit = *first;
        if (unit >= 0xdc00 && unit <= 0xdfff)
            return fail(located("lone leading surrogate in hex escape"));
        // A unit outside the surrogate range is a whole code point by itself.
        if (unit < 0xd800 || unit > 0xdbff) {
            if (out)
                append_utf8(*out, unit);
            return {};
        }
        for (char expected : { '\\', 'u' }) {
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a string"));
            if (m_text[m_index++] != expected)
                return fail(located("unexpected end of hex escape"));
        }
        auto second = hex4();
        if (!second)
            return std::unexpected(std::move(second.error()));
        if (*second < 0xdc00 || *second > 0xdfff)
            return fail(located("lone leading surrogate in hex escape"));
        if (out)
            append_utf8(*out, 0x10000 + ((unit - 0xd800) << 10) + (*second - 0xdc00));
        return {};
    }

    // Skips one whole value, however deeply nested, without recursion.
    Result<> skip()
    {
        // The nesting is held in this vector instead of the call stack, so s_max_depth does not
        // apply to skipped values. Grammar and UTF-8 are checked, number ranges are not: 1e999 is
        // accepted here though parse_into() refuses it. A `break` in the switch means that a value
        // is complete, a `continue` that another value must be read first.
        std::vector<char> open; // the brackets of the arrays and objects entered
        for (;;) {
            // One value, or the start of a container.
            auto peek = skip_whitespace();
            if (!peek)
                return fail(peeked("EOF while parsing a value"));
            switch (*peek) {
            case 'n':
            case 't':
            case 'f': {
                Token ignored;
                if (auto scalar = next_value(ignored); !scalar)
                    return scalar;
                break;
            }
            case '"':
                // The null target checks the string's escapes and UTF-8 without storing anything.
                ++m_index;
                if (auto skipped = string(nullptr); !skipped)
                    return skipped;
                break;
            case '[':
            case '{': {
                char bracket = static_cast<char>(*peek);
                ++m_index;
                open.push_back(bracket);
                auto next = skip_whitespace();
                if (next == (bracket == '[' ? ']' : '}')) {
                    ++m_index;
                    open.pop_back();
                    break; // an empty container is a whole value
                }
                // An array's first element can be read straight away; an object's first key and
                // colon have to be passed before its value.
                if (bracket == '[')
                    continue;
                if (auto key = skip_key(next); !key)
                    return key;
                continue;
            }
            default:
                if (*peek == '-' || is_digit(*peek)) {
                    if (auto scanned = number(); !scanned)
                        return scanned;
                    break;
                }
                return fail(peeked("expected value"));
            }

            // After a value: close the containers it ends, or pass a comma to the next one.
            for (;;) {
                // The skipped value is complete. Nothing after it is touched, so a following comma
                // or bracket is left for the enclosing container's own calls.
                if (open.empty())
                    return {};
                bool list = open.back() == '[';
                auto next = skip_whitespace();
                if (!next)
                    return fail(peeked(list ? "EOF while parsing a list" : "EOF while parsing an object"));
                if (*next == (list ? ']' : '}')) {
                    ++m_index;
                    open.pop_back();
                    // Closing a container completes a value in the one around it, so the test
                    // repeats: the final "]]" of "[[1]]" is consumed in two rounds.
                    continue;
                }
                if (*next != ',')
                    return fail(peeked(list ? "expected `,` or `]`" : "expected `,` or `}`"));
                ++m_index;
                auto after = skip_whitespace();
                if (after == (list ? ']' : '}'))
                    return fail(peeked("trailing comma"));
                if (!list) {
                    if (auto key = skip_key(after); !key)
                        return key;
                }
                break;
            }
        }
    }

    // A key and its colon inside a skipped object; `next` is the character looked at.
    Result<> skip_key(std::optional<unsigned char> next)
    {
        // Needs whitespace to have been skipped already, so that `next` is the character at
        // m_index. On success the next thing to read is the member's value.
        if (!next)
            return fail(peeked("EOF while parsing an object"));
        if (*next != '"')
            return fail(peeked("key must be a string"));
        ++m_index;
        if (auto key = string(nullptr); !key)
            return key;
        return member_value();
    }

    // The text is borrowed from the caller.
    std::string_view m_text;
    // The next byte to read, which is also the number of bytes consumed; it never exceeds the size
    // of the text.
    std::size_t m_index { 0 };
    // One entry per array or object entered: whether no entry has been read from it yet.
    std::vector<char> m_first;
};

// Reads from a parsed Value with the same decoders; messages carry no position.
class ValueSource final : public Source {
public:
    // Holds pointers into the tree, so the value must outlive the source and must not change while
    // it is being read.
    explicit ValueSource(const Value& value)
        : m_current(&value)
    {
    }

    std::string located(std::string message) const override { return message; }

    // Describes the current value without moving on; next_key() and next_element() are what change
    // the current value. Scalars therefore need no consuming step here.
    Result<> next_value(Token& token) override
    {
        token.kind = m_current->kind();
        token.boolean = m_current->as_bool();
        if (token.kind == Value::Kind::number || token.kind == Value::Kind::string)
            token.text = m_current->as_string();
        else
            token.text.clear();
        return {};
    }

    // Remembers the current value as the open container, so it must be called before anything
    // moves on from the value just announced.
    void enter() override { m_frames.push_back({ m_current, 0 }); }

    Result<bool> next_key(std::string& key) override
    {
        auto& frame = m_frames.back();
        const auto& members = frame.container->as_object();
        if (frame.next == members.size())
            return false;
        const auto& member = members[frame.next++];
        key = member.key;
        // Makes the member's value current at once. That is why member_value() and skip_value()
        // have nothing to do here: there is no colon, and the next call of next_key() simply
        // passes an unread value.
        m_current = &member.value;
        return true;
    }

    Result<> member_value() override { return {}; }
    Result<> skip_value() override { return {}; }

    // Drops the frame even if members remain unread. The current value still points inside the
    // closed object until the enclosing container's next entry is taken.
    Result<> leave_object() override
    {
        m_frames.pop_back();
        return {};
    }

    Result<bool> next_element() override
    {
        auto& frame = m_frames.back();
        const auto& items = frame.container->as_array();
        if (frame.next == items.size())
            return false;
        m_current = &items[frame.next++];
        return true;
    }

    Result<> leave_array() override
    {
        m_frames.pop_back();
        return {};
    }

    Result<> finish() override { return {}; }

private:
    // An open container and the index of the entry to hand out next; the index equals the
    // container's size once all entries have been given.
    struct Frame {
        const Value* container;
        std::size_t next;
    };

    // The value next_value() describes. Not owned.
    const Value* m_current;
    std::vector<Frame> m_frames;
};

Result<Token> next_token(Source& in)
{
    Token token;
    if (auto read = in.next_value(token); !read)
        return std::unexpected(std::move(read.error()));
    return token;
}

// The next token when it is of `kind`; otherwise the invalid-type message naming `expected`.
Result<Token> next_token_of(Source& in, Value::Kind kind, std::string_view expected)
{
    auto token = next_token(in);
    // A read error is passed on unchanged; the type message is built only for a token that was
    // read successfully but has another kind.
    if (token && token->kind != kind)
        return fail(detail::invalid_type(in, *token, expected));
    return token;
}

// An unsigned integer of at most `max`; `expected` names the width ("u16", ...).
Result<uint128> read_unsigned(Source& in, uint128 max, std::string_view expected)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    // A fraction or exponent makes the number a wrong type, while a negative or too large integer
    // is a right type with a bad value; the messages differ accordingly.
    if (token->kind != Value::Kind::number || !is_integer_text(token->text))
        return fail(detail::invalid_type(in, *token, expected));
    auto out_of_range = [&] {
        return fail(in.located("invalid value: integer `" + token->text + "`, expected " + std::string(expected)));
    };
    // Any minus sign is refused, even in -0, and the digit loop below relies on its absence.
    if (token->text.front() == '-')
        return out_of_range();
    uint128 value = 0;
    for (char c : token->text) {
        auto digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the sum cannot wrap even at the 128-bit maximum. For u16
        // with 6553 read so far, a 5 passes as (65535 - 5) / 10 = 6553, but a 6 gives 6552 and
        // 65536 is refused.
        if (value > (max - digit) / 10)
            return out_of_range();
        value = value * 10 + digit;
    }
    return value;
}

// Reads an unsigned integer of type T, which `expected` names. The largest T is ~T { 0 }:
// std::numeric_limits knows no 128-bit type in strict ISO mode.
template <class T> Result<> read_unsigned_into(Source& in, T& out, std::string_view expected)
{
    // The cast back to T matters for narrow types: ~ promotes a 16-bit zero to int and yields -1,
    // which would otherwise become the largest 128-bit number and disable the limit.
    auto value = read_unsigned(in, static_cast<T>(~T { 0 }), expected);
    if (!value)
        return std::unexpected(std::move(value.error()));
    out = static_cast<T>(*value);
    return {};
}

// Builds a tree by recursion, where `depth` counts the containers around this value. `out` is
// assigned only when a value is complete, so a container that fails halfway leaves it unchanged.
Result<> parse_into(Source& in, Value& out, int depth)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    switch (token->kind) {
    case Value::Kind::null:
        out = Value();
        return {};
    case Value::Kind::boolean:
        out = Value::boolean(token->boolean);
        return {};
    case Value::Kind::number:
        // Converted only to refuse magnitudes that no double can hold. The Value keeps the
        // original text, so long integers lose no digits.
        if (!to_double(token->text))
            return fail(in.located("number out of range"));
        out = Value::number(std::move(token->text));
        return {};
    case Value::Kind::string:
        out = Value::string(std::move(token->text));
        return {};
    case Value::Kind::array: {
        // Checked before the container is entered. The outermost has depth 0, so 127 containers
        // may nest and the one inside them is refused.
        if (depth + 1 >= s_max_depth)
            return fail(in.located("recursion limit exceeded"));
        in.enter();
        Value::Array items;
        for (;;) {
            auto more = in.next_element();
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                break;
            // The element is created first and parsed in place. The reference stays good because
            // deeper calls build their own lists and never touch this one.
            items.emplace_back();
            if (auto item = parse_into(in, items.back(), depth + 1); !item)
                return item;
        }
        if (auto closed = in.leave_array(); !closed)
            return closed;
        out = Value::array(std::move(items));
        return {};
    }
    case Value::Kind::object: {
        if (depth + 1 >= s_max_depth)
            return fail(in.located("recursion limit exceeded"));
        in.enter();
        Value::Object members;
        // A repeated key keeps its first place and takes the later value. Small objects are
        // searched directly; large ones get an index so parsing stays linear.
        std::unordered_map<std::string, std::size_t> index;
        std::string key;
        for (;;) {
            auto more = in.next_key(key);
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                break;
            if (auto colon = in.member_value(); !colon)
                return colon;
            Value value;
            if (auto read = parse_into(in, value, depth + 1); !read)
                return read;
            std::optional<std::size_t> existing;
            if (members.size() < 16) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    // Keys are already unique in `members`, so at most one can match and the order
                    // of the search does not matter.
                    if (members[i].key == key)
                        existing = i;
                }
            } else {
                // Built from the members so far when a key arrives and 16 are already held. From
                // then on each new key is added as it comes, so the index stays complete.
                if (index.empty()) {
                    for (std::size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].key, i);
                }
                if (auto found = index.find(key); found != index.end())
                    existing = found->second;
                else
                    index.emplace(key, members.size());
            }
            // For {"a":1,"b":2,"a":3} the result is a = 3 followed by b = 2.
            if (existing)
                members[*existing].value = std::move(value);
            else
                members.push_back({ key, std::move(value) });
        }
        if (auto closed = in.leave_object(); !closed)
            return closed;
        out = Value::object(std::move(members));
        return {};
    }
    }
    return {};
}

} // namespace

// Like the other factories, sets the kind and the one field that belongs to it. The remaining
// fields keep their defaults, which operator== depends on because it compares them all.
Value Value::boolean(bool value)
{
    Value out;
    out.m_kind = Kind::boolean;
    out.m_bool = value;
    return out;
}

// The text is stored unchecked and later written verbatim, so it must already be a valid JSON
// number.
Value Value::number(std::string text)
{
    Value out;
    out.m_kind = Kind::number;
    out.m_text = std::move(text);
    return out;
}

Value Value::string(std::string text)
{
    Value out;
    out.m_kind = Kind::string;
    out.m_text = std::move(text);
    return out;
}

Value Value::array(Array items)
{
    Value out;
    out.m_kind = Kind::array;
    out.m_array = std::move(items);
    return out;
}

// Takes the members as they are, without looking for repeated keys; parse_into() has merged them
// before it calls this.
Value Value::object(Object members)
{
    Value out;
    out.m_kind = Kind::object;
    out.m_object = std::move(members);
    return out;
}

// Searches in order and answers the first match, or null when the key is missing or the value is
// not an object, whose member list is then empty. The pointer refers into this value and must not
// outlive it.
const Value* Value::find(std::string_view key) const
{
    for (const auto& member : m_object) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

// Compares structure and spelling, not numeric meaning: the numbers 1 and 1.0 differ because their
// texts do, and members are compared in order, so the same members in another order are unequal.
bool Value::operator==(const Value& other) const
{
    return m_kind == other.m_kind && m_bool == other.m_bool && m_text == other.m_text && m_array == other.m_array
        && m_object == other.m_object;
}

namespace detail {

// The source borrows the text, which must stay alive as long as the source is in use.
std::unique_ptr<Source> text_source(std::string_view text) { return std::make_unique<TextSource>(text); }

// Keeps the address of `value`; a temporary passed here would be gone before the first read.
std::unique_ptr<Source> value_source(const Value& value) { return std::make_unique<ValueSource>(value); }

// Builds the complete message, position included where the source has one. A string found where a
// flag belongs reads: invalid type: string "yes", expected a boolean.
std::string invalid_type(const Source& in, const Token& token, std::string_view expected)
{
    std::string found;
    switch (token.kind) {
    case Value::Kind::null:
        found = "null";
        break;
    case Value::Kind::boolean:
        found = token.boolean ? "boolean `true`" : "boolean `false`";
        break;
    case Value::Kind::number:
        if (is_integer_text(token.text)) {
            found = "integer `" + token.text + "`";
        } else {
            // A floating point number is shown in its shortest form, so 1.50 appears as 1.5. One
            // beyond the range of a double cannot be shown that way and gets the range message
            // instead of the type message.
            auto value = to_double(token.text);
            if (!value)
                return in.located("number out of range");
            found = "floating point `" + float_text(*value) + "`";
        }
        break;
    case Value::Kind::string:
        found = "string " + debug_string(token.text);
        break;
    case Value::Kind::array:
        found = "sequence";
        break;
    case Value::Kind::object:
        found = "map";
        break;
    }
    return in.located("invalid type: " + found + ", expected " + std::string(expected));
}

// Checks that the next value is an array or an object, as the flag asks, and enters it. After
// success the caller owes the loop over the entries and the matching leave call; after a failure
// nothing was entered.
Result<> open(Source& in, bool array, std::string_view expected)
{
    auto token = next_token_of(in, array ? Value::Kind::array : Value::Kind::object, expected);
    if (!token)
        return std::unexpected(std::move(token.error()));
    in.enter();
    return {};
}

// As in the other overloads, `out` is written only on success, so a default already stored there
// survives a failed read.
Result<> read_value(Source& in, std::string& out)
{
    auto token = next_token_of(in, Value::Kind::string, "a string");
    if (!token)
        return std::unexpected(std::move(token.error()));
    out = std::move(token->text);
    return {};
}

Result<> read_value(Source& in, bool& out)
{
    auto token = next_token_of(in, Value::Kind::boolean, "a boolean");
    if (!token)
        return std::unexpected(std::move(token.error()));
    out = token->boolean;
    return {};
}

// The width sets both the limit and the name in the message: 65536 fails with "invalid value:
// integer `65536`, expected u16".
Result<> read_value(Source& in, std::uint16_t& out) { return read_unsigned_into(in, out, "u16"); }

Result<> read_value(Source& in, std::uint32_t& out) { return read_unsigned_into(in, out, "u32"); }

Result<> read_value(Source& in, std::uint64_t& out) { return read_unsigned_into(in, out, "u64"); }

Result<> read_value(Source& in, uint128& out) { return read_unsigned_into(in, out, "u128"); }

Result<> read_value(Source& in, std::int64_t& out)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    if (token->kind != Value::Kind::number || !is_integer_text(token->text))
        return fail(invalid_type(in, *token, "i64"));
    // Views the token's own text, so the token must stay untouched until the digits have been
    // read.
    std::string_view digits = token->text;
    bool negative = digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // The magnitude may reach 2^63 for the most negative value.
    const std::uint64_t limit = negative ? std::uint64_t { 1 } << 63 : (std::uint64_t { 1 } << 63) - 1;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // The same test before multiplying as in read_unsigned(). With the two limits,
        // 9223372036854775808 is accepted only behind a minus sign.
        if (magnitude > (limit - digit) / 10)
            return fail(in.located("invalid value: integer `" + token->text + "`, expected i64"));
        magnitude = magnitude * 10 + digit;
    }
    // Negates in unsigned arithmetic, where wrapping is defined: 5 becomes 2^64 - 5, which
    // converts to -5, and 2^63 becomes the lowest value without a signed overflow.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return {};
}

// Integers are accepted too, so 3 reads as 3.0. A number too small for a double reads as zero, one
// too large is an error.
Result<> read_value(Source& in, double& out)
{
    auto token = next_token_of(in, Value::Kind::number, "f64");
    if (!token)
        return std::unexpected(std::move(token.error()));
    auto value = to_double(token->text);
    if (!value)
        return fail(in.located("number out of range"));
    out = *value;
    return {};
}

// An explicit null empties the optional, even if it held a value before. Other kinds are refused
// with "a string" as the expected type, so the message does not mention null.
Result<> read_value(Source& in, std::optional<std::string>& out)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    if (token->kind == Value::Kind::null) {
        out.reset();
        return {};
    }
    if (token->kind != Value::Kind::string)
        return fail(invalid_type(in, *token, "a string"));
    out = std::move(token->text);
    return {};
}

// Starts an entry in the innermost open container: a comma if one came before, then in the pretty
// layout a new line indented two spaces per open container. At least one container must be open.
void Writer::next_entry()
{
    if (m_filled.back())
        m_out += ',';
    m_filled.back() = 1;
    if (m_layout == Layout::pretty) {
        m_out += '\n';
        m_out.append(2 * m_filled.size(), ' ');
    }
}

// Writes no comma of its own: inside another container, key() or element() has to be called first
// to separate this value from the last.
void Writer::begin_object()
{
    m_out += '{';
    m_filled.push_back(0);
}

// Exactly one value must be written after each key. Repeated keys are not detected.
void Writer::key(std::string_view key)
{
    next_entry();
    append_quoted(m_out, key);
    m_out += m_layout == Layout::pretty ? ": " : ":";
}

void Writer::close(char bracket)
{
    bool filled = m_filled.back();
    // Removed before indenting, so the bracket lines up with the line that opened it: in an array
    // inside an object the elements are indented four spaces, the closing bracket two. An empty
    // container gets no line break and stays {} or [].
    m_filled.pop_back();
    if (filled && m_layout == Layout::pretty) {
        m_out += '\n';
        m_out.append(2 * m_filled.size(), ' ');
    }
    m_out += bracket;
}

void Writer::end_object() { close('}'); }

void Writer::begin_array()
{
    m_out += '[';
    m_filled.push_back(0);
}

// Must come before each array value; the value itself is then written by a separate call.
void Writer::element() { next_entry(); }

void Writer::end_array() { close(']'); }

void Writer::null() { m_out += "null"; }

void Writer::boolean(bool value) { m_out += value ? "true" : "false"; }

void Writer::number(std::uint64_t value) { m_out += std::to_string(value); }

void Writer::number(std::int64_t value) { m_out += std::to_string(value); }

void Writer::number(uint128 value)
{
    // The largest 128-bit number has 39 digits. They are produced from the last to the first, then
    // appended in reverse; the do loop makes sure that zero still yields one digit.
    char digits[40];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count > 0)
        m_out += digits[--count];
}

// Whole values keep their ".0", so 3.0 reads back as a floating point number and the integer
// decoders would refuse it.
void Writer::number(double value)
{
    // JSON has no infinities or NaN; they are written as null, as browsers do.
    if (!std::isfinite(value))
        m_out += "null";
    else
        m_out += float_text(value);
}

// Appended without any check; the caller vouches that it is a valid JSON number.
void Writer::number_text(std::string_view text) { m_out += text; }

void Writer::string(std::string_view text) { append_quoted(m_out, text); }

void write_value(Writer& out, const std::string& value) { out.string(value); }
void write_value(Writer& out, bool value) { out.boolean(value); }
// Widened explicitly because a 16-bit argument would convert equally well to several of the
// number() overloads, and the call would be ambiguous.
void write_value(Writer& out, std::uint16_t value) { out.number(std::uint64_t { value }); }
void write_value(Writer& out, std::uint32_t value) { out.number(std::uint64_t { value }); }
void write_value(Writer& out, std::uint64_t value) { out.number(value); }
void write_value(Writer& out, std::int64_t value) { out.number(value); }
void write_value(Writer& out, double value) { out.number(value); }
void write_value(Writer& out, uint128 value) { out.number(value); }

// Mirrors the optional overload of read_value(): an empty optional is written as null and reads
// back as empty. The member itself is not left out.
void write_value(Writer& out, const std::optional<std::string>& value)
{
    if (value)
        out.string(*value);
    else
        out.null();
}

// Writes a tree by recursion, keeping member order and the spelling of numbers, so parsing and
// writing change only the layout, the escapes and repeated keys. The recursion is as deep as the
// tree, which for parsed text is bounded by s_max_depth.
void write_value(Writer& out, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        out.null();
        break;
    case Value::Kind::boolean:
        out.boolean(value.as_bool());
        break;
    case Value::Kind::number:
        out.number_text(value.number_text());
        break;
    case Value::Kind::string:
        out.string(value.as_string());
        break;
    case Value::Kind::array:
        out.begin_array();
        for (const auto& item : value.as_array()) {
            out.element();
            write_value(out, item);
        }
        out.end_array();
        break;
    case Value::Kind::object:
        out.begin_object();
        for (const auto& member : value.as_object()) {
            out.key(member.key);
            write_value(out, member.value);
        }
        out.end_object();
        break;
    }
}

} // namespace detail

Result<Value> parse(std::string_view text)
{
    TextSource in(text);
    Value value;
    if (auto read = parse_into(in, value, 0); !read)
        return std::unexpected(std::move(read.error()));
    if (auto finished = in.finish(); !finished)
        return std::unexpected(std::move(finished.error()));
    return value;
}

std::string quote(std::string_view text)
{
    std::string out;
    // Room for the text and its two quotes; escapes make the string grow beyond that.
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

// Steps over ASCII bytes singly and has utf8_sequence() check each longer sequence, stopping at
// the first bad one. Empty input is valid, and control characters are not objected to.
bool valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        auto sequence = utf8_sequence(bytes, i);
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

} // namespace corvane::config::json
