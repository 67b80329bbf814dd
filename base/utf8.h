#pragma once

// UTF-8 as the JSON reader, the URL parser and the service labels need it: one check of a
// sequence and one encoder, so that all of them agree on what is well-formed.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::base {

// The UTF-8 sequence that starts at `text[at]`: its length when it is well-formed, otherwise
// the length of its longest valid beginning (at least 1), which the Unicode standard
// recommends replacing by one U+FFFD. Overlong forms, surrogates and code points beyond
// U+10FFFF are not well-formed.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

Utf8Sequence utf8_sequence(std::string_view text, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at `text[at]`.
char32_t utf8_code_point(std::string_view text, std::size_t at, std::size_t length);

// Appends the UTF-8 bytes of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

} // namespace corvane::base
