/*
 * Copies page text sequence by sequence under a cap counted in code points, and hands the desktop
 * variant to base::plain_text.
 */
#include "host/untrusted_text.h"

#include "base/plain_text.h"
#include "base/utf8.h"

namespace corvane::host {

std::string untrusted_text(std::string_view text, std::size_t limit)
{
    std::string out;
    // UTF-8 needs at most four bytes per code point; replacements may still grow the string past
    // this.
    out.reserve(std::min(text.size(), limit * 4));
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
        auto sequence = base::utf8_sequence(text, at);
        if (sequence.valid)
            out.append(text.substr(at, sequence.length));
        else
            base::append_utf8(out, U'\uFFFD');
        at += sequence.length;
    }
    return out;
}

std::string desktop_text(std::string_view text, std::size_t limit) { return base::plain_text(text, limit); }

} // namespace corvane::host
