#pragma once

// What the user asks of a running service's page as of a browser tab (reload, back and forward,
// find, zoom, user agent), carried to its webview. UI thread only.

#include "base/result.h"
#include "config/preferences.h"
#include "platform/platform.h"

#include <string_view>

namespace corvane::services {

// Carries out the action on the page of service `id`. Refused for an id the configuration
// could not hold and for a service that has no webview (it is not running).
Result<> act_on_service(platform::Platform& platform, std::string_view id, const platform::PageAction& action);

// Gives every running service webview the zoom, user agent and proxy that `preferences` hold for it
// (the defaults for a service without an entry), so that a change made in the page applies at
// once and not only from the next start. Best effort: a webview that refuses keeps what it had
// and the others still get theirs; answers the first failure.
Result<> apply_to_running_services(platform::Platform& platform, const config::Preferences& preferences);

} // namespace corvane::services
