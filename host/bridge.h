#pragma once

// Everything that reaches the host over the command bridge: the eleven commands, and beside
// them the notification facility's permission query, a call of its own so that the commands'
// "not found" answer stays as it is for every other name. UI thread only.

#include "config/result.h"
#include "platform/app.h"
#include "platform/platform.h"

#include <string_view>

namespace corvane::host {

// The name under which the shell page asks whether it may show desktop notifications.
inline constexpr std::string_view notification_permission_call = "notification:is-permission-granted";

// The handler the backend receives: answers the permission query with "true" or "false"
// (only to the shell page, like the commands) and hands every other call to dispatch()
// unchanged.
Result<std::string> handle_call(platform::Platform& platform, const platform::Call& call);

} // namespace corvane::host
