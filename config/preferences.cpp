/*
 * Checks a Preferences record and normalises it in place, then answers lookups on it.
 * validate_preferences handles the global values and passes each service to validate_service, and
 * the first failure ends the pass. Clamping happens along the way, so a refused record may already
 * hold some changed values. The lookups only read, scanning the lists from the front.
 */
#include "config/preferences.h"

#include "base/messages.h"
#include "config/validation.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvane::config {

namespace {

bool is_permission(std::string_view kind)
{
    return kind == permission_notifications || kind == permission_media || kind == permission_screen
        || kind == permission_geolocation;
}

Result<> validate_service(ServicePreferences& service)
{
    if (auto id = validate_id("service", service.id); !id)
        return id;
    // These views borrow the text of each permission's kind, which stays put because the loop
    // neither resizes the list nor edits a kind.
    std::unordered_set<std::string_view> decided;
    for (auto& permission : service.permissions) {
        if (!is_permission(permission.kind))
            return fail(tr_format("unknown permission '{kind}' of service '{id}'",
                { { "kind", permission.kind }, { "id", service.id } }));
        if (permission.decision != decision_allow && permission.decision != decision_block)
            return fail(tr_format("unknown decision '{decision}' of service '{id}'",
                { { "decision", permission.decision }, { "id", service.id } }));
        // A repeat is refused even when both decisions agree. decision_for returns the first
        // match, so uniqueness keeps its answer independent of list order.
        if (!decided.insert(permission.kind).second)
            return fail(tr_format("permission '{kind}' of service '{id}' is decided twice",
                { { "kind", permission.kind }, { "id", service.id } }));
    }
    // The user agent goes into every request's header: a line break in it would end the
    // header and start another.
    if (service.user_agent.size() > max_user_agent_length)
        return fail(tr_format("the user agent of service '{id}' is longer than 512 bytes", { { "id", service.id } }));
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would count as control characters.
    if (std::any_of(service.user_agent.begin(), service.user_agent.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return fail(tr_format("the user agent of service '{id}' holds a control character", { { "id", service.id } }));

    // Finiteness is tested first because clamp would pass NaN through. Infinity becomes 1, not 3,
    // while 0.1 becomes 0.3.
    service.zoom = std::isfinite(service.zoom) ? std::clamp(service.zoom, min_zoom, max_zoom) : 1.0;
    if (service.memory_limit_mib != 0)
        service.memory_limit_mib = std::clamp(service.memory_limit_mib, min_memory_limit_mib, max_memory_limit_mib);
    return {};
}

} // namespace

Result<> validate_preferences(Preferences& preferences)
{
    if (std::find(color_schemes.begin(), color_schemes.end(), preferences.color_scheme) == color_schemes.end())
        return fail(tr_format("unknown color scheme '{scheme}': expected system, light or dark",
            { { "scheme", preferences.color_scheme } }));
    // Zero means never and must skip the clamp, which would turn it into 5; 2 becomes 5 too.
    if (preferences.wake_interval_seconds != 0)
        preferences.wake_interval_seconds
            = std::clamp(preferences.wake_interval_seconds, min_wake_interval_seconds, max_wake_interval_seconds);
    std::unordered_set<std::string_view> ids;
    for (auto& service : preferences.services) {
        if (auto valid = validate_service(service); !valid)
            return valid;
        if (!ids.insert(service.id).second)
            return fail(tr_format("duplicate service id '{id}' in preferences", { { "id", service.id } }));
    }
    return {};
}

const ServicePreferences* find_service(const Preferences& preferences, std::string_view id)
{
    auto found = std::find_if(preferences.services.begin(), preferences.services.end(),
        [&](const ServicePreferences& service) { return service.id == id; });
    // The pointer leads into the caller's own list, so it is good only until that list is resized
    // or destroyed.
    return found == preferences.services.end() ? nullptr : &*found;
}

std::optional<std::string> decision_for(const Preferences& preferences, std::string_view id, std::string_view kind)
{
    const auto* service = find_service(preferences, id);
    // A missing service and a missing decision give the same empty result, so callers cannot tell
    // them apart.
    if (!service)
        return std::nullopt;
    for (const auto& permission : service->permissions) {
        if (permission.kind == kind)
            return permission.decision;
    }
    return std::nullopt;
}

} // namespace corvane::config
