/*
 * Checks, decodes and encodes UTF-8 by the ranges of its bytes, without tables or state. A caller
 * walks a text by passing an offset to the check and adding the returned length, which is at least
 * 1 even for bad input, so the walk always ends. Decoding relies on that check having succeeded
 * and repeats none of it.
 */
#include "base/utf8.h"

namespace corvane::base {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

// `at` must be below text.size(), as the lead byte is read unchecked.
Utf8Sequence utf8_sequence(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return { 1, true };
    std::size_t need = 0;
    // Only the second byte needs a narrower range: E0 80 would begin an overlong form, ED A0 a
    // surrogate (U+D800), and F4 90 would be U+110000.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 2;
    } else if (lead == 0xED) {
        need = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        need = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else if (lead == 0xF4) {
        need = 3;
        high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1, or F5 and above starts nothing valid.
        return { 1, false };
    }

    std::size_t length = 1;
    for (std::size_t i = 1; i <= need; ++i) {
        if (at + i >= text.size())
            return { length, false };
        auto c = static_cast<unsigned char>(text[at + i]);
        bool fits = i == 1 ? (c >= low && c <= high) : is_continuation(c);
        // The byte that does not fit is left out of the length, so it is examined next as a lead:
        // E2 82 41 gives length 2 and keeps the "A".
        if (!fits)
            return { length, false };
        ++length;
    }
    return { length, true };
}

char32_t utf8_code_point(std::string_view text, std::size_t at, std::size_t length)
{
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return ((byte(0) & 0x1f) << 6) | (byte(1) & 0x3f);
    case 3:
        return ((byte(0) & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3f) << 12) | ((byte(2) & 0x3f) << 6) | (byte(3) & 0x3f);
    }
}

void append_utf8(std::string& out, char32_t c)
{
    // The smallest form that holds the value is chosen, so no overlong form is written: U+FFFD
    // becomes EF BF BD.
    if (c < 0x80)
        out.push_back(static_cast<char>(c));
    else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace corvane::base
