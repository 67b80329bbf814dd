/*
 * Cleans text in one left-to-right pass and, separately, escapes it for markup. The cleaning steps
 * through the input by the lengths that utf8_sequence reports and decodes only sequences found
 * valid. Neither function calls the other or keeps state.
 */
#include "base/plain_text.h"

#include "base/utf8.h"

#include <algorithm>

namespace corvane::base {

bool is_control(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f); }

bool is_bidi_control(char32_t code_point)
{
    return (code_point >= 0x202a && code_point <= 0x202e) || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string plain_text(std::string_view text, std::size_t limit)
{
    std::string out;
    // A code point takes at most four bytes. This is only a first guess at the size: a single bad
    // byte grows to the three bytes of U+FFFD.
    out.reserve(std::min(text.size(), limit * 4));
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size() && count < limit;) {
        auto sequence = utf8_sequence(text, at);
        if (!sequence.valid) {
            append_utf8(out, U'\uFFFD');
            ++count;
        } else {
            auto code_point = utf8_code_point(text, at, sequence.length);
            // Tested before is_control, which would drop these three as well.
            if (code_point == '\t' || code_point == '\n' || code_point == '\r') {
                out.push_back(' ');
                ++count;
            } else if (!is_control(code_point) && !is_bidi_control(code_point)) {
                out.append(text.substr(at, sequence.length));
                ++count;
            }
        }
        // Dropped characters advance here without using up the limit.
        at += sequence.length;
    }
    return out;
}

std::string markup_escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Reading only the input keeps the "&" of a written entity from being escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace corvane::base
