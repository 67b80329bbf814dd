/*
 * Connects the permission decisions stored in the preferences with the requests that service pages
 * make. Each request first goes through recorded_decision; a decision found there is sent straight
 * back to the webview, and without one the request leaves as an event whose answer returns through
 * answer_permission. Service id and request id travel with the event and come back with the
 * answer, which is how the two halves meet without anything being kept here in between.
 */
#include "host/permissions.h"

#include "base/messages.h"
#include "config/config_files.h"
#include "host/bridge.h"

#include <string>

namespace corvane::host {

std::string_view permission_name(platform::PermissionKind kind)
{
    switch (kind) {
    case platform::PermissionKind::notifications:
        return config::permission_notifications;
    case platform::PermissionKind::media:
        return config::permission_media;
    case platform::PermissionKind::screen:
        return config::permission_screen;
    case platform::PermissionKind::geolocation:
        return config::permission_geolocation;
    }
    // Reached for a value that is none of the enumerators, since each case above returns.
    return config::permission_notifications;
}

std::optional<platform::PermissionAnswer> recorded_decision(
    const base::PathResolver& paths, std::string_view service_id, platform::PermissionKind kind)
{
    auto preferences = config::load_preferences(paths);
    if (!preferences)
        return std::nullopt;
    auto decision = config::decision_for(*preferences, service_id, permission_name(kind));
    if (!decision)
        return std::nullopt;
    // Any stored word other than decision_allow reads as deny, so an unfamiliar entry in the file
    // grants nothing.
    return *decision == config::decision_allow ? platform::PermissionAnswer::allow : platform::PermissionAnswer::deny;
}

void on_permission_requested(platform::Platform& platform, const services::ServiceIdentity& service,
    const platform::PermissionRequested& request)
{
    auto& webviews = platform.webviews();
    if (auto decided = recorded_decision(platform.paths(), service.id(), request.kind)) {
        (void)webviews.answer_permission(service.label(), request.request_id, *decided);
        return;
    }
    auto asked = emit(
        platform, PermissionRequest { service.id(), request.request_id, std::string(permission_name(request.kind)) });
    if (!asked)
        (void)webviews.answer_permission(service.label(), request.request_id, platform::PermissionAnswer::deny);
}

Result<> answer_permission(platform::Platform& platform, std::string_view service_id, std::uint32_t request_id,
    platform::PermissionAnswer answer)
{
    // Checked ahead of the request id, so a malformed service id is an error even with request id
    // 0.
    auto service = services::ServiceIdentity::from_id(service_id);
    if (!service)
        return std::unexpected(service.error());
    if (request_id == 0)
        return {};
    if (auto answered = platform.webviews().answer_permission(service->label(), request_id, answer); !answered)
        return fail(tr_format("failed to answer the permission request: {error}", { { "error", answered.error() } }));
    return {};
}

} // namespace corvane::host
