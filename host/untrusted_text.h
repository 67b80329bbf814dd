#pragma once

// Text that a service page chose (its title, a notification's text, a file name, an address)
// before it goes on to the shell page or the desktop. Pure; safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::host {

// The most characters of remote text that the shell page receives in one field.
inline constexpr std::size_t untrusted_text_limit = 1024;

// The text as well-formed UTF-8 (each ill-formed sequence replaced by U+FFFD) and cut after
// `limit` code points, never inside one.
std::string untrusted_text(std::string_view text, std::size_t limit = untrusted_text_limit);

// The same text for the desktop (a notification's summary and body): also without control
// characters and without the bidirectional formatting characters that reorder what follows
// them (base/plain_text.h), which the shell page's text nodes contain but a notification
// service does not. Markup, where the desktop reads it, is escaped by the backend, which asks
// the notification service whether it does.
std::string desktop_text(std::string_view text, std::size_t limit = untrusted_text_limit);

} // namespace corvane::host
