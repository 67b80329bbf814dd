#pragma once

// A service's own proxy as preferences.json keeps it: empty for the system's proxy settings,
// "none" for no proxy at all, or the address of one proxy, "scheme://host:port" with the scheme
// http, https, socks or socks5. Pure; any thread.

#include "base/result.h"

#include <string>
#include <string_view>

namespace corvane::config {

inline constexpr std::string_view proxy_none = "none";

// The proxy in its stored form: "" and "none" as they are, an address with its scheme and host in
// lower case and its port written out (80, 443 or 1080 when left out). A text that is not one is
// refused with a message naming it and the service `id`; an address with a user name or password
// is refused without repeating it (it would be kept in the clear).
Result<std::string> normalized_proxy(std::string_view text, std::string_view id);

} // namespace corvane::config
