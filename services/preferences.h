#pragma once

// The user's choices for a service (preferences.json) as its webview is made with them.

#include "base/paths.h"
#include "platform/platform.h"

#include <string_view>

namespace corvane::services {

// The service's preferences for its webview. Preferences that cannot be read leave the
// service with the defaults: a broken preferences file must not keep a service from opening
// (the page reports the file's problem when it loads it).
platform::WebviewPreferences webview_preferences(const base::PathResolver& paths, std::string_view id);

// The proxy a stored choice (config/proxy.h) gives the service's web data. A stored text that is
// no proxy gives the system's settings, as no choice would.
platform::ProxySettings proxy_settings(std::string_view stored, std::string_view id);

} // namespace corvane::services
