// Host parsing for the URL parser: domains, IPv4 and IPv6 addresses and opaque hosts.

#include "url/url.h"
#include "url/url_detail.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::url::detail {

// Turns the host text of a URL into its serialised form, or into one of a few fixed failure texts.
// parse_host picks the route: brackets lead to the IPv6 parser, the opaque flag to plain escaping,
// and the rest is percent-decoded and passed through parse_domain. The resulting ASCII name is
// then checked for a numeric last label, which sends it to the IPv4 parser. Both address parsers
// reduce their input to numbers and write it out afresh, so different spellings of one address end
// up identical.
bool is_forbidden_host_code_point(char32_t c)
{
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

namespace {

constexpr std::string_view s_empty_host = "empty host";
constexpr std::string_view s_invalid_ipv4 = "invalid IPv4 address";
constexpr std::string_view s_invalid_ipv6 = "invalid IPv6 address";
constexpr std::string_view s_invalid_idn = "invalid international domain name";
constexpr std::string_view s_invalid_domain_character = "invalid domain character";

// The result holds at least one part, even for empty text, so callers may use back() unchecked.
// "a." gives "a" and an empty part. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Numbers past this are out of range for any IPv4 part; parsing stops growing them there
// so that a part of a thousand digits cannot overflow.
constexpr std::uint64_t s_ipv4_number_cap = std::uint64_t { 1 } << 40;

// One dot-separated part of an IPv4 address: decimal, octal with a leading 0, or
// hexadecimal with 0x. An empty part and stray digits fail.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" passes with no digits left and counts as 0. A single "0" is too short for either
    // prefix and is read as decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Rejects digits that the radix lacks, so "08" fails as octal while "010" is 8.
        if (digit >= radix)
            return std::nullopt;
        // Later digits are still checked, just not added. The value can reach at most 2^44 - 1,
        // and once it is at 2^40 or more it fails every range check in parse_ipv4, whose widest
        // limit is 2^32.
        if (value < s_ipv4_number_cap)
            value = value * radix + digit;
    }
    return value;
}

// Whether the last label is numeric, which makes the whole host an IPv4 address (and an
// invalid one unless it parses as such). This keeps "example.0x1" from passing as a domain.
bool ends_in_a_number(std::string_view input)
{
    auto parts = split_on_dots(input);
    // One trailing dot is ignored, so "1.2.3.4." still counts as numeric. Empty input has no label
    // to test.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    // Needed besides the number parser: "09" is not valid octal, yet it must count as numeric so
    // that the host fails instead of passing as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail(std::string(s_invalid_ipv4));
    std::vector<std::uint64_t> numbers;
    // An empty part in the middle, as in "1..2", fails here because parse_ipv4_number refuses
    // empty input.
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return fail(std::string(s_invalid_ipv4));
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return fail(std::string(s_invalid_ipv4));
    }
    // The last part fills all the bytes the earlier parts left over.
    if (numbers.back() >= (std::uint64_t { 1 } << (8 * (5 - numbers.size()))))
        return fail(std::string(s_invalid_ipv4));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));

    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift)
            out.push_back('.');
    }
    return out;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t compress = address.size();
    // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps
    // the first of equally long runs. When no run qualifies, compress stays at 8, an index the
    // output loop never reaches.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < address.size() && !address[end])
            ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }

    constexpr char hex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (ignore_zero && !address[i])
            continue;
        ignore_zero = false;
        if (i == compress) {
            // After an earlier piece one ':' is already written, so a second completes the "::".
            // At the start both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (static_cast<unsigned>(piece) >> shift) & 0xFu;
            // Leading zeros are dropped, but the last digit is always written so that a zero piece
            // reads "0".
            if (digit || started || shift == 0) {
                out.push_back(hex[digit]);
                started = true;
            }
        }
        if (i + 1 != address.size())
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

Result<std::string> parse_ipv6(std::u32string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end yields U+0000, which lets the check for a leading "::" look ahead
    // without a bounds test.
    auto at = [&](std::size_t index) -> char32_t { return index < input.size() ? input[index] : U'\0'; };
    auto at_end = [&] { return pointer >= input.size(); };
    auto failure = [] { return fail(std::string(s_invalid_ipv6)); };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return failure();
        pointer += 2;
        // The "::" stands for at least one zero piece, so one is counted and left at zero.
        // compress holds the index just after it.
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8)
            return failure();
        // The ':' after a piece is consumed with that piece, so one found here is the second half
        // of "::", which may occur only once.
        if (input[pointer] == ':') {
            if (compress)
                return failure();
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Four digits at most; a fifth is neither '.' nor ':' and fails below.
        while (length < 4 && !at_end() && is_ascii_hex_digit(input[pointer])) {
            char32_t c = input[pointer];
            unsigned digit = is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10;
            value = value * 16 + digit;
            ++pointer;
            ++length;
        }
        if (!at_end() && input[pointer] == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0)
                return failure();
            // The digits were read as hexadecimal, so the position goes back to read them again as
            // decimal.
            pointer -= length;
            if (piece_index > 6)
                return failure();
            int numbers_seen = 0;
            // Runs to the end of the input, so nothing may follow the IPv4 part.
            while (!at_end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (input[pointer] == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return failure();
                }
                if (at_end() || !is_ascii_digit(input[pointer]))
                    return failure();
                // A further digit after a leading 0 fails, so "01" is refused. Checking the limit
                // at each digit also keeps the number from overflowing.
                while (!at_end() && is_ascii_digit(input[pointer])) {
                    unsigned number = input[pointer] - '0';
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return failure();
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return failure();
                    ++pointer;
                }
                // Two decimals share one piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8. The
                // index therefore moves on after the second and fourth numbers only.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return failure();
            break;
        }
        if (!at_end() && input[pointer] == ':') {
            ++pointer;
            // A single trailing ':' fails, while the second colon of a trailing "::" is taken at
            // the top of the loop.
            if (at_end())
                return failure();
        } else if (!at_end())
            return failure();
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2" the 2 sits at index 2 with compress 2 and piece_index 3, so one swap puts it at index
    // 7. Without "::" exactly eight pieces are required, which also refuses "[]".
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8)
        return failure();
    return serialise_ipv6(address);
}

Result<std::string> parse_opaque_host(std::u32string_view input)
{
    std::string out;
    for (char32_t c : input) {
        // Tested before escaping, so a space or NUL fails instead of being encoded. Letter case
        // and existing escapes are kept, and empty input gives an empty host.
        if (is_forbidden_host_code_point(c))
            return fail(std::string(s_invalid_domain_character));
        append_percent_encoded(out, c, EncodeSet::c0_control);
    }
    return out;
}

} // namespace

Result<std::string> parse_host(std::u32string_view input, bool opaque)
{
    // Comes before the opaque test because bracketed addresses are read the same way for every
    // scheme.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return fail(std::string(s_invalid_ipv6));
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Comes before the emptiness test, so an empty host is an error only for schemes that are not
    // opaque.
    if (opaque)
        return parse_opaque_host(input);
    if (input.empty())
        return fail(std::string(s_empty_host));

    // Escapes are undone before the domain is read, so "%41" and "A" name the same host.
    // Bytes that do not form UTF-8 turn into U+FFFD, which IDNA then refuses.
    auto domain = encode_utf8(decode_utf8(percent_decode(encode_utf8(input))));
    auto ascii_domain = parse_domain(domain);
    if (!ascii_domain) {
        bool forbidden = ascii_domain.error().kind == DomainError::Kind::forbidden_code_point;
        return fail(std::string(forbidden ? s_invalid_domain_character : s_invalid_idn));
    }
    if (ends_in_a_number(*ascii_domain))
        return parse_ipv4(*ascii_domain);
    return std::move(*ascii_domain);
}

} // namespace corvane::url::detail
