#pragma once

// Everything that crosses the bridge between the shell page and the host, declared once:
// each command the page may call (its name, its argument record, its handler and its result)
// and each event the host sends the page (its name and its payload record). The dispatcher,
// the caller check, the event sender and the page's generated type file all read these two
// tables. Adding a command is one row here and its handler in commands.h; adding an event is
// one row here and its payload record beside the code that sends it.

#include "host/appearance.h"
#include "host/commands.h"
#include "host/config_watch.h"
#include "host/notifications.h"
#include "host/permissions.h"
#include "host/service_events.h"
#include "host/tray.h"
#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace corvane::host {

template <class Args, class Out> struct Command {
    using Arguments = Args;
    using Answer = Out;
    std::string_view name;
    Result<Out> (*handler)(const CommandContext&, const Args&);
};

template <class Args, class Out>
constexpr Command<Args, Out> command(std::string_view name, Result<Out> (*handler)(const CommandContext&, const Args&))
{
    return { name, handler };
}

template <class Payload> struct Event {
    using Data = Payload;
    std::string_view name;
};

template <class Payload> constexpr Event<Payload> event(std::string_view name) { return { name }; }

inline constexpr auto bridge_commands = std::tuple {
    command("load_config", &load_config_command),
    command("save_config", &save_config_command),
    command("show_service", &show_service_command),
    command("park_service", &park_service_command),
    command("resize_service", &resize_service_command),
    command("hibernate_service", &hibernate_service_command),
    command("hibernate_all_services", &hibernate_all_services_command),
    command("try_hibernate_service", &try_hibernate_service_command),
    command("start_service_hidden", &start_service_hidden_command),
    command("session_state", &session_state_command),
    command("storage_locations", &storage_locations_command),
    command("remove_service_data", &remove_service_data_command),
    command("export_config", &export_config_command),
    command("import_config", &import_config_command),
    command("set_app_badge", &set_app_badge_command),
    command("load_preferences", &load_preferences_command),
    command("save_preferences", &save_preferences_command),
    command("color_scheme", &color_scheme_command),
    command("navigate_service", &navigate_service_command),
    command("find_in_service", &find_in_service_command),
    command("focus_service", &focus_service_command),
    command("focus_shell_page", &focus_shell_page_command),
    command("show_shell", &show_shell_command),
    command("hide_shell", &hide_shell_command),
    command("live_services", &live_services_command),
    command("open_download", &open_download_command),
    command("show_download", &show_download_command),
    command("answer_permission", &answer_permission_command),
    command("check_proxy", &check_proxy_command),
    command("start_at_login", &start_at_login_command),
    command("set_start_at_login", &set_start_at_login_command),
    // The page's notification facility asks this beside the commands.
    command("notification:is-permission-granted", &notification_permission_query),
};

// What a service's page is doing that hibernating it would cut short, whole, whenever a part of
// it changes: text the user typed and has not sent, a camera, microphone or screen capture
// (muted or not), sound playing.
struct ServiceActivity {
    std::string id;
    bool unsaved_input = false;
    bool camera = false;
    bool microphone = false;
    bool screen = false;
    bool playing_audio = false;
    static constexpr std::string_view json_name = "ServiceActivity";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceActivity::id),
            json::field("unsavedInput", &ServiceActivity::unsaved_input),
            json::field("camera", &ServiceActivity::camera), json::field("microphone", &ServiceActivity::microphone),
            json::field("screen", &ServiceActivity::screen),
            json::field("playingAudio", &ServiceActivity::playing_audio) };
    }
};

// The system is short of memory: `level` is "low", "medium" or "critical".
struct MemoryPressureWarning {
    std::string level;
    static constexpr std::string_view json_name = "MemoryPressureWarning";
    static constexpr auto json_fields() { return std::tuple { json::field("level", &MemoryPressureWarning::level) }; }
};

inline constexpr auto bridge_events = std::tuple {
    event<ServiceTitleChanged>("service-title-changed"),
    event<ServiceShortcut>("service-shortcut"),
    event<ServiceFindResult>("service-find-result"),
    event<ServiceProcessEnded>("service-process-ended"),
    event<ServiceDownload>("service-download"),
    event<PermissionRequest>("permission-requested"),
    event<ServiceNotified>("service-notified"),
    event<ServiceNotificationClicked>("service-notification-clicked"),
    event<DoNotDisturbChanged>("do-not-disturb-changed"),
    event<ConfigFileChanged>("config-file-changed"),
    event<ServiceActivity>("service-activity"),
    event<MemoryPressureWarning>("memory-pressure"),
    event<ColorSchemeChanged>("color-scheme-changed"),
};

// The name of the event that carries a payload record; each payload belongs to one event.
template <class Payload> constexpr std::string_view event_name()
{
    std::string_view name;
    std::size_t found = 0;
    std::apply(
        [&](const auto&... row) {
            ((std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Data, Payload>
                     ? (void)(name = row.name, ++found)
                     : (void)0),
                ...);
        },
        bridge_events);
    return found == 1 ? name : std::string_view {};
}

} // namespace corvane::host
