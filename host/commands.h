#pragma once

// The handlers of the host's commands and the records their arguments arrive in. The bridge
// table (bridge_table.h) names each handler once; handle_call() in bridge.h decodes a call's
// arguments into the record and runs the handler. Stateless but for the pacing of the badge
// (pacing.h); every call runs to its end on the UI thread before the next one is handled.

#include "base/result.h"
#include "config/preferences.h"
#include "config/records.h"
#include "host/appearance.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "services/runtime.h"
#include "services/web_data.h"
#include "json/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::host {

class Pacing;

// What a handler may use: the desktop, the call it answers, and the running host's pacing
// (none: what is paced goes out at once).
struct CommandContext {
    platform::Platform& platform;
    const platform::Call& call;
    Pacing* pacing = nullptr;
};

// Argument records. Their fields are the keys of the call's argument object; each is decoded
// on its own, in this order, so that a message names the key it is about.
struct NoArgs {
    static constexpr std::string_view json_name = "NoArgs";
    static constexpr auto json_fields() { return std::tuple {}; }
};

struct ConfigArgs {
    config::AppConfig config;
    static constexpr std::string_view json_name = "ConfigArgs";
    static constexpr auto json_fields() { return std::tuple { json::field("config", &ConfigArgs::config) }; }
};

struct LaunchArgs {
    services::ServiceLaunch launch;
    static constexpr std::string_view json_name = "LaunchArgs";
    static constexpr auto json_fields() { return std::tuple { json::field("launch", &LaunchArgs::launch) }; }
};

struct ServiceIdArgs {
    std::string id;
    static constexpr std::string_view json_name = "ServiceIdArgs";
    static constexpr auto json_fields() { return std::tuple { json::field("id", &ServiceIdArgs::id) }; }
};

struct ResizeArgs {
    std::string id;
    services::ServiceBounds bounds;
    static constexpr std::string_view json_name = "ResizeArgs";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ResizeArgs::id), json::field("bounds", &ResizeArgs::bounds) };
    }
};

// `to`: one of navigations; the handler refuses any other word.
inline constexpr std::array<std::string_view, 3> navigations = { "reload", "back", "forward" };
struct NavigateArgs {
    std::string id;
    std::string to;
    static constexpr std::string_view json_name = "NavigateArgs";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &NavigateArgs::id), json::field("to", &NavigateArgs::to, navigations) };
    }
};

// A new text searches the page afresh, the same text again goes to its next (or previous)
// match, and an empty text ends the search.
struct FindArgs {
    std::string id;
    std::string text;
    bool backwards = false;
    static constexpr std::string_view json_name = "FindArgs";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &FindArgs::id), json::field("text", &FindArgs::text),
            json::field("backwards", &FindArgs::backwards) };
    }
};

struct PreferencesArgs {
    config::Preferences preferences;
    static constexpr std::string_view json_name = "PreferencesArgs";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("preferences", &PreferencesArgs::preferences) };
    }
};

struct ProxyArgs {
    std::string id;
    std::string proxy;
    static constexpr std::string_view json_name = "ProxyArgs";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ProxyArgs::id), json::field("proxy", &ProxyArgs::proxy) };
    }
};

struct StartAtLoginArgs {
    bool enabled = false;
    static constexpr std::string_view json_name = "StartAtLoginArgs";
    static constexpr auto json_fields() { return std::tuple { json::field("enabled", &StartAtLoginArgs::enabled) }; }
};

struct AnswerPermissionArgs {
    std::string id;
    std::uint32_t request_id = 0;
    bool allow = false;
    static constexpr std::string_view json_name = "AnswerPermissionArgs";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &AnswerPermissionArgs::id),
            json::field("requestId", &AnswerPermissionArgs::request_id),
            json::field("allow", &AnswerPermissionArgs::allow) };
    }
};

struct BadgeArgs {
    std::int64_t count = 0;
    static constexpr std::string_view json_name = "BadgeArgs";
    static constexpr auto json_fields() { return std::tuple { json::field("count", &BadgeArgs::count) }; }
};

struct DownloadArgs {
    std::uint64_t download = 0;
    static constexpr std::string_view json_name = "DownloadArgs";
    static constexpr auto json_fields() { return std::tuple { json::field("download", &DownloadArgs::download) }; }
};

// The services whose webviews are alive, for a shell page that was loaded again after its own
// web process ended: it takes them up where they are instead of starting them afresh.
struct LiveServices {
    std::vector<std::string> ids;
    // How many times the shell page was loaded again in this run; 0 on a first start.
    std::uint32_t shell_restarts = 0;
    static constexpr std::string_view json_name = "LiveServices";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("ids", &LiveServices::ids),
            json::field("shellRestarts", &LiveServices::shell_restarts) };
    }
};

// The session's state for background work: whether it is locked, whether the machine runs on
// battery and how full that is (percent; -1 when not known).
struct SessionStateAnswer {
    bool locked = false;
    bool on_battery = false;
    double battery_percent = -1;
    static constexpr std::string_view json_name = "SessionState";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("locked", &SessionStateAnswer::locked),
            json::field("onBattery", &SessionStateAnswer::on_battery),
            json::field("batteryPercent", &SessionStateAnswer::battery_percent) };
    }
};

Result<config::AppConfig> load_config_command(const CommandContext&, const NoArgs&);
Result<> save_config_command(const CommandContext&, const ConfigArgs&);
Result<services::ServiceRuntime> show_service_command(const CommandContext&, const LaunchArgs&);
Result<services::ServiceRuntime> park_service_command(const CommandContext&, const ServiceIdArgs&);
Result<services::ServiceRuntime> resize_service_command(const CommandContext&, const ResizeArgs&);
Result<services::ServiceRuntime> hibernate_service_command(const CommandContext&, const ServiceIdArgs&);
Result<> hibernate_all_services_command(const CommandContext&, const NoArgs&);
// The hibernations the hub decides by itself: the page is asked first, and one that asks to
// stay is kept ("warm-kept"; services/hibernation.h).
Result<services::ServiceRuntime> try_hibernate_service_command(const CommandContext&, const ServiceIdArgs&);
// A service started out of sight, to read what it has to tell while the user is elsewhere.
Result<services::ServiceRuntime> start_service_hidden_command(const CommandContext&, const LaunchArgs&);
Result<SessionStateAnswer> session_state_command(const CommandContext&, const NoArgs&);
Result<services::StorageLocations> storage_locations_command(const CommandContext&, const NoArgs&);
Result<config::Preferences> load_preferences_command(const CommandContext&, const NoArgs&);
// Saves the user's choices and applies those that take effect at once (the look, the tray's
// do-not-disturb tick, what running services were given).
Result<config::Preferences> save_preferences_command(const CommandContext&, const PreferencesArgs&);
// Whether the hub is drawn light or dark now.
Result<ColorSchemeChanged> color_scheme_command(const CommandContext&, const NoArgs&);
Result<> navigate_service_command(const CommandContext&, const NavigateArgs&);
Result<> find_in_service_command(const CommandContext&, const FindArgs&);
// Gives the keyboard to a running service's page, or to the shell page itself.
Result<> focus_service_command(const CommandContext&, const ServiceIdArgs&);
Result<> focus_shell_page_command(const CommandContext&, const NoArgs&);
Result<> set_app_badge_command(const CommandContext&, const BadgeArgs&);
Result<> show_shell_command(const CommandContext&, const NoArgs&);
Result<> hide_shell_command(const CommandContext&, const NoArgs&);
// Closes the service's webview and deletes its data directory and cache: the last step of
// removing a service, taken before the configuration without it is saved.
Result<> remove_service_data_command(const CommandContext&, const ServiceIdArgs&);
// Asks the user where to save, then writes the validated configuration there in the file
// form (it holds no login data). The path written as text, or null when the user cancelled.
Result<std::optional<std::string>> export_config_command(const CommandContext&, const ConfigArgs&);
// Asks the user for a file and reads it as a configuration with the strict reader and the
// validation of a load. Nothing is written: the page saves it once the user has confirmed.
// Null when the user cancelled.
Result<std::optional<config::AppConfig>> import_config_command(const CommandContext&, const NoArgs&);
Result<LiveServices> live_services_command(const CommandContext&, const NoArgs&);
// A finished download opened with the system's handler, or shown in its folder.
Result<> open_download_command(const CommandContext&, const DownloadArgs&);
Result<> show_download_command(const CommandContext&, const DownloadArgs&);
// The user's answer to a service page's permission request (see host/permissions.h).
Result<> answer_permission_command(const CommandContext&, const AnswerPermissionArgs&);
// A service's proxy as it would be stored (config/proxy.h), or why it is none; the page asks this
// of the proxies it loads, as the saved preferences only check those that change.
Result<std::string> check_proxy_command(const CommandContext&, const ProxyArgs&);
// Whether the hub starts at login, read from the desktop's autostart folder (host/autostart.h);
// turning it on or off answers the setting as read back.
Result<bool> start_at_login_command(const CommandContext&, const NoArgs&);
Result<bool> set_start_at_login_command(const CommandContext&, const StartAtLoginArgs&);
// Whether the shell page may show desktop notifications.
Result<bool> notification_permission_query(const CommandContext&, const NoArgs&);

} // namespace corvane::host
