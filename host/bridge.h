#pragma once

// The host's side of the bridge with the shell page: calls from the page answered through the
// bridge table, and events from the host sent to the page. UI thread only.

#include "base/result.h"
#include "host/bridge_table.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "json/json.h"

#include <string>
#include <string_view>

namespace corvane::host {

class Pacing;

// Whether a call comes from the shell page: the main window's own webview while it shows the
// embedded page. Service webviews show remote sites and may never run a host command.
bool from_shell_page(const platform::Call& call);

// Answers one call of the page through the bridge table: the handler the backend receives.
// Success is the result as compact JSON text ("null" when the command answers no value);
// failure is the message the page receives. A call from anywhere but the shell page, an
// unknown name, or arguments that do not decode run nothing.
// `pacing` is the running host's (pacing.h); without it the badge is set at each call.
Result<std::string> handle_call(platform::Platform& platform, const platform::Call& call, Pacing* pacing = nullptr);

// Sends the shell page the event that carries this payload.
template <class Payload> Result<> emit(platform::Platform& platform, const Payload& payload)
{
    constexpr std::string_view name = event_name<Payload>();
    static_assert(!name.empty(), "the payload belongs to no event of the bridge table");
    return platform.emit_to_shell(name, json::write_compact(payload));
}

} // namespace corvane::host
