#pragma once

// Text that a remote page chose (a title, a notification's text, a file name) on its way to
// the desktop, where the hub does not control how it is drawn: a notification service, a
// window manager's title bar, a file manager. Pure; safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::base {

// Control characters: C0, DEL and C1.
bool is_control(char32_t code_point);

// The bidirectional formatting characters that change the reading order of the text after
// them until their end: embeddings and overrides (U+202A to U+202E) and isolates (U+2066 to
// U+2069). A page could make "exe.pdf" read as "fdp.exe", or its text run into the hub's own.
bool is_bidi_control(char32_t code_point);

// The text as well-formed UTF-8 (each ill-formed sequence replaced by U+FFFD), with control
// characters and bidirectional formatting characters dropped (a tab or line break becomes a
// blank, so that words stay apart), cut after `limit` code points of the result, never
// inside one.
std::string plain_text(std::string_view text, std::size_t limit);

// The text with & < > " ' written as entities, for a field that may be read as markup (the
// body of a desktop notification, on most notification services): a page's "<a href>" or
// "<img src>" then shows as those characters, never as a link or an image.
std::string markup_escaped(std::string_view text);

} // namespace corvane::base
