#pragma once

// What a service page may use beyond showing itself: notifications, camera and microphone,
// screen sharing and location. The user decides once per service; the decision is kept in
// preferences.json, read anew at each request (the host keeps no state of its own), and a
// request the user has not decided yet goes to the shell page, which asks and answers. UI
// thread only.

#include "base/result.h"
#include "config/preferences.h"
#include "platform/platform.h"
#include "services/identity.h"
#include "json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

// The name a permission kind is stored and sent under ("notifications", "media", "screen",
// "geolocation").
std::string_view permission_name(platform::PermissionKind kind);

// The user's recorded decision for one permission of a service: allow, deny, or none yet. A
// preferences file that cannot be read decides nothing.
std::optional<platform::PermissionAnswer> recorded_decision(
    const base::PathResolver& paths, std::string_view service_id, platform::PermissionKind kind);

// A service page asks for a permission. A recorded decision answers it at once; otherwise the
// shell page receives "permission-requested" and the request waits for its answer. When the
// shell page cannot be told, the request is refused rather than left waiting.
void on_permission_requested(platform::Platform& platform, const services::ServiceIdentity& service,
    const platform::PermissionRequested& request);

// The shell page's answer to a request it was told about. Request id 0 stands for no waiting
// request (a notification shown before the page asked): nothing is answered then. The page
// records the decision itself, in the preferences it saves.
Result<> answer_permission(platform::Platform& platform, std::string_view service_id, std::uint32_t request_id,
    platform::PermissionAnswer answer);

// A service page asks for a permission that the user has not decided yet. The page answers
// with answer_permission under the same request id; request id 0 waits for nothing (the page
// showed a notification before asking), so the answer is only remembered.
struct PermissionRequest {
    std::string id;
    std::uint32_t request_id = 0;
    std::string kind; // one of config::permission_names
    static constexpr std::string_view json_name = "PermissionRequest";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &PermissionRequest::id),
            json::field("requestId", &PermissionRequest::request_id),
            json::field("kind", &PermissionRequest::kind, config::permission_names) };
    }
};

} // namespace corvane::host
