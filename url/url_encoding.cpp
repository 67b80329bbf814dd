// UTF-8 and percent-encoding for the URL parser.

#include "url/url_detail.h"

namespace corvane::url::detail {

// Converts between bytes and code points and applies or undoes %XX escapes, so that the parser
// works on clean Unicode scalar values and writes plain ASCII. Decoding accepts any bytes, while
// encoding appends one code point at a time through base::append_utf8. Escaping asks in_set
// whether a character must be written as %XX for the chosen component. The functions keep no state
// between calls.
std::u32string decode_utf8(std::string_view bytes)
{
    // The decoder of the Encoding Standard: it checks each continuation byte against the
    // range its lead byte allows, so overlong forms, surrogates and values past U+10FFFF
    // are refused at the first byte that gives them away.
    std::u32string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (!needed) {
            ++i;
            if (byte <= 0x7F)
                out.push_back(byte);
            else if (byte >= 0xC2 && byte <= 0xDF) {
                // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms
                // of ASCII.
                needed = 1;
                code_point = byte & 0x1Fu;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one above
                // 0x9F would spell a surrogate.
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0Fu;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07u;
            } else
                out.push_back(U'\uFFFD');
            continue;
        }
        // The byte is not consumed here: E2 82 41 gives one U+FFFD and then 'A'.
        if (byte < lower || byte > upper) {
            // The sequence broke off: report it once and read this byte afresh.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(U'\uFFFD');
            continue;
        }
        ++i;
        // The narrowed range applies only to the first continuation byte; later ones take the full
        // 0x80 to 0xBF.
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3Fu);
        if (++seen == needed) {
            out.push_back(code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // Input that stops inside a sequence yields a single U+FFFD, however many of its bytes were
    // read.
    if (needed)
        out.push_back(U'\uFFFD');
    return out;
}

std::string encode_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        base::append_utf8(out, c);
    return out;
}

namespace {

bool in_set(char32_t c, EncodeSet set)
{
    // Everything outside printable ASCII is escaped in every set, which is what makes the
    // narrowing cast to char in append_percent_encoded lossless. '%' is in none of the sets, so
    // escapes already present pass through unchanged.
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
        return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
        return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
        return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@'
            || (c >= '[' && c <= ']') || c == '|';
    }
    return true;
}

constexpr char s_hex_digits[] = "0123456789ABCDEF";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set)
{
    if (!in_set(code_point, set)) {
        out.push_back(static_cast<char>(code_point));
        return;
    }
    std::string bytes;
    base::append_utf8(bytes, code_point);
    for (char raw : bytes) {
        // A plain char may be signed, and a negative value would index outside the digit table.
        // U+00E9 is the bytes C3 A9 and comes out as "%C3%A9".
        auto byte = static_cast<unsigned char>(raw);
        out.push_back('%');
        out.push_back(s_hex_digits[byte >> 4]);
        out.push_back(s_hex_digits[byte & 0x0F]);
    }
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it is. Output is
        // not scanned again: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else
            out.push_back(text[i]);
    }
    return out;
}

} // namespace corvane::url::detail
