#pragma once

// What the hub keeps beyond the configuration records, in preferences.json beside
// workspaces.json: per service, the permission decisions the user made, mute, zoom, a user
// agent of its own, a memory cap and whether it listens in the background; globally,
// do-not-disturb, whether services that notify are kept running and how often sleeping ones
// are woken, and whether it is drawn light or dark. workspaces.json keeps exactly
// its own records (its reader drops keys it does not know, so anything added there would be
// lost at the next save); this file is read as strictly and written the same atomic way.

#include "base/result.h"
#include "json/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::config {

// The permissions a service page can ask for that the hub asks the user about. Anything else
// is refused without asking.
inline constexpr std::string_view permission_notifications = "notifications";
inline constexpr std::string_view permission_media = "media"; // camera and microphone
inline constexpr std::string_view permission_screen = "screen"; // screen sharing
inline constexpr std::string_view permission_geolocation = "geolocation";

inline constexpr std::string_view decision_allow = "allow";
inline constexpr std::string_view decision_block = "block";
// Whether the hub and its service pages are drawn light or dark: as the desktop prefers, or
// always one of the two.
inline constexpr std::string_view color_scheme_system = "system";
inline constexpr std::string_view color_scheme_light = "light";
inline constexpr std::string_view color_scheme_dark = "dark";
inline constexpr std::array color_schemes = { color_scheme_system, color_scheme_light, color_scheme_dark };

inline constexpr std::array permission_names
    = { permission_notifications, permission_media, permission_screen, permission_geolocation };
inline constexpr std::array decisions = { decision_allow, decision_block };

struct PermissionDecision {
    std::string kind; // one of the permission names above
    std::string decision; // "allow" or "block"; a permission without a decision is asked for

    bool operator==(const PermissionDecision&) const = default;

    static constexpr std::string_view json_name = "PermissionDecision";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("kind", &PermissionDecision::kind, permission_names),
            json::field("decision", &PermissionDecision::decision, decisions) };
    }
};

struct ServicePreferences {
    std::string id;
    std::vector<PermissionDecision> permissions;
    // No desktop notifications from this service; its count still updates.
    bool muted { false };
    // The page's zoom factor, 1 for none.
    double zoom { 1 };
    // Empty for the engine's own user agent.
    std::string user_agent;
    // The most memory the service's web process may use, in MiB; 0 for no limit.
    std::uint32_t memory_limit_mib { 0 };
    // Whether the service is kept running, or woken now and then while it sleeps, so that its
    // messages reach the user. Off: it hibernates by the idle timers alone.
    bool listen_in_background { true };
    // When its page last showed an unread count in its title, in milliseconds since the Unix
    // epoch; 0 for never. A service that had one lately counts as one that talks to the user.
    std::uint64_t count_seen_at_ms { 0 };
    // The service's own proxy (config/proxy.h): empty for the system's settings, "none", or an
    // address. Checked when it changes (save_preferences); one in the file that is no proxy
    // is kept as it stands and the service uses the system's settings.
    std::string proxy;

    bool operator==(const ServicePreferences&) const = default;

    static constexpr std::string_view json_name = "ServicePreferences";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServicePreferences::id),
            json::field("permissions", &ServicePreferences::permissions),
            json::field("muted", &ServicePreferences::muted), json::field("zoom", &ServicePreferences::zoom),
            json::field("userAgent", &ServicePreferences::user_agent),
            json::field("memoryLimitMiB", &ServicePreferences::memory_limit_mib),
            json::defaulted_field("listenInBackground", &ServicePreferences::listen_in_background),
            json::defaulted_field("countSeenAtMs", &ServicePreferences::count_seen_at_ms),
            json::defaulted_field("proxy", &ServicePreferences::proxy) };
    }
};

struct Preferences {
    std::uint32_t version { 1 };
    // Nothing reaches the desktop's notifications while it is on; counts still update.
    bool do_not_disturb { false };
    // The shell page's inspector is put away, and the active service takes its room.
    bool inspector_hidden { false };
    // Services that may notify the user (allowed to, or showing counts) stay running past their
    // idle time, unless they do not listen in the background.
    bool keep_notifying_services_running { true };
    // How often a sleeping service that listens is woken to read its count, in seconds; 0 for
    // never. Other values are clamped to 5..86400.
    std::uint32_t wake_interval_seconds { 600 };
    // "system" (follow the desktop), "light" or "dark".
    std::string color_scheme { color_scheme_system };
    std::vector<ServicePreferences> services;

    bool operator==(const Preferences&) const = default;

    static constexpr std::string_view json_name = "Preferences";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("version", &Preferences::version),
            json::field("doNotDisturb", &Preferences::do_not_disturb),
            json::defaulted_field("inspectorHidden", &Preferences::inspector_hidden),
            json::defaulted_field("keepNotifyingServicesRunning", &Preferences::keep_notifying_services_running),
            json::defaulted_field("wakeIntervalSeconds", &Preferences::wake_interval_seconds),
            json::defaulted_field("colorScheme", &Preferences::color_scheme, color_schemes),
            json::field("services", &Preferences::services) };
    }
};

inline constexpr double min_zoom = 0.3;
inline constexpr double max_zoom = 3;
inline constexpr std::uint32_t min_memory_limit_mib = 100;
inline constexpr std::uint32_t max_memory_limit_mib = 65536;
inline constexpr std::size_t max_user_agent_length = 512;
inline constexpr std::uint32_t min_wake_interval_seconds = 5;
inline constexpr std::uint32_t max_wake_interval_seconds = 86400;

// Refuses preferences that break a structural rule (a bad or repeated service id, an unknown
// permission or decision, a permission decided twice, a user agent with control characters
// or longer than 512 bytes, an unknown colour scheme) with one message naming the first problem; otherwise normalises
// in place: the zoom clamped to 0.3..3 (1 when it is not a finite number), a memory limit
// other than 0 clamped to 100..65536 MiB, a wake interval other than 0 clamped to 5..86400 s.
// Pure; any thread.
Result<> validate_preferences(Preferences& preferences);

// The preferences of one service, or none when it has no entry.
const ServicePreferences* find_service(const Preferences& preferences, std::string_view id);

// The decision recorded for a permission of a service: "allow", "block" or none (ask).
std::optional<std::string> decision_for(const Preferences& preferences, std::string_view id, std::string_view kind);

} // namespace corvane::config
