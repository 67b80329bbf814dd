#pragma once

// Everything that crosses the bridge between the shell page and the host, declared once:
// each command the page may call (its name, its argument record, its handler and its result)
// and each event the host sends the page (its name and its payload record). The dispatcher,
// the caller check, the event sender and the page's generated type file all read these two
// tables; adding a command is one row here and its handler in commands.h.

#include "config/records.h"
#include "host/commands.h"
#include "services/runtime.h"
#include "services/storage.h"
#include "json/json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace corvane::host {

// Who may reach a row: the page's own commands, or a query of the notification facility,
// which the page asks beside the commands (a command's "not found" answer does not know it).
enum class Reach { command, facility_query };

template <class Args, class Out> struct Command {
    using Arguments = Args;
    using Answer = Out;
    std::string_view name;
    Result<Out> (*handler)(const CommandContext&, const Args&);
    Reach reach = Reach::command;
};

template <class Args, class Out>
constexpr Command<Args, Out> command(
    std::string_view name, Result<Out> (*handler)(const CommandContext&, const Args&), Reach reach = Reach::command)
{
    return { name, handler, reach };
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
    command("storage_locations", &storage_locations_command),
    command("remove_service_data", &remove_service_data_command),
    command("export_config", &export_config_command),
    command("import_config", &import_config_command),
    command("set_app_badge", &set_app_badge_command),
    command("load_preferences", &load_preferences_command),
    command("save_preferences", &save_preferences_command),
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
    command("notification:is-permission-granted", &notification_permission_query, Reach::facility_query),
};

// The payloads of the events. Text in them that came from a service page is capped (see
// untrusted_text.h) before it is put here.
struct ServiceTitleChanged {
    std::string id;
    std::string title;
    static constexpr std::string_view json_name = "ServiceTitleChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceTitleChanged::id),
            json::field("title", &ServiceTitleChanged::title) };
    }
};

// A key press in a service's page that belongs to the hub (see platform/hub_key.h), named as
// the page's key events name it, for the shell page to handle as its own.
struct ServiceShortcut {
    std::string id;
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    static constexpr std::string_view json_name = "ServiceShortcut";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceShortcut::id), json::field("key", &ServiceShortcut::key),
            json::field("ctrl", &ServiceShortcut::ctrl), json::field("alt", &ServiceShortcut::alt),
            json::field("shift", &ServiceShortcut::shift) };
    }
};

// How often the text of a search in a service's page occurs there.
struct ServiceFindResult {
    std::string id;
    std::string text;
    std::uint32_t matches = 0;
    static constexpr std::string_view json_name = "ServiceFindResult";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceFindResult::id), json::field("text", &ServiceFindResult::text),
            json::field("matches", &ServiceFindResult::matches) };
    }
};

// A service's page died with its web process; the host has closed its webview. `reason` is
// "crashed", "killed" or "memory-limit"; `memoryLimitMiB` is the cap it passed, else 0.
struct ServiceProcessEnded {
    std::string id;
    std::string reason;
    std::uint32_t memory_limit_mib = 0;
    static constexpr std::string_view json_name = "ServiceProcessEnded";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceProcessEnded::id),
            json::field("reason", &ServiceProcessEnded::reason),
            json::field("memoryLimitMiB", &ServiceProcessEnded::memory_limit_mib) };
    }
};

// A step of a download of a service: `state` is "started", "progress", "finished" or "failed".
// `fileName` is set when it started (the name it is meant to get) and when it finished (the
// name it got), `reason` when it failed; `total` is 0 while the size is unknown.
struct ServiceDownload {
    std::string id;
    std::uint64_t download = 0;
    std::string state;
    std::string file_name;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::string reason;
    static constexpr std::string_view json_name = "ServiceDownload";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceDownload::id),
            json::field("download", &ServiceDownload::download), json::field("state", &ServiceDownload::state),
            json::field("fileName", &ServiceDownload::file_name), json::field("received", &ServiceDownload::received),
            json::field("total", &ServiceDownload::total), json::field("reason", &ServiceDownload::reason) };
    }
};

// A service page asks for a permission that the user has not decided yet. The page answers
// with answer_permission under the same request id; request id 0 waits for nothing (the page
// showed a notification before asking), so the answer is only remembered.
struct PermissionRequest {
    std::string id;
    std::uint32_t request_id = 0;
    std::string kind; // "notifications", "media", "screen" or "geolocation"
    static constexpr std::string_view json_name = "PermissionRequest";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &PermissionRequest::id),
            json::field("requestId", &PermissionRequest::request_id), json::field("kind", &PermissionRequest::kind) };
    }
};

// A service page showed a notification that its permission allows (whether or not mute or
// do-not-disturb kept it from the desktop): a sign of activity on the service.
struct ServiceNotified {
    std::string id;
    static constexpr std::string_view json_name = "ServiceNotified";
    static constexpr auto json_fields() { return std::tuple { json::field("id", &ServiceNotified::id) }; }
};

// The user clicked a service's notification on the desktop: the page opens that service.
struct ServiceNotificationClicked {
    std::string id;
    static constexpr std::string_view json_name = "ServiceNotificationClicked";
    static constexpr auto json_fields() { return std::tuple { json::field("id", &ServiceNotificationClicked::id) }; }
};

// Do-not-disturb was switched from the tray menu; the page's toggle follows.
struct DoNotDisturbChanged {
    bool do_not_disturb = false;
    static constexpr std::string_view json_name = "DoNotDisturbChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("doNotDisturb", &DoNotDisturbChanged::do_not_disturb) };
    }
};

// workspaces.json changed on disk and not through the hub's own save: the configuration it
// now holds when it reads and validates (error empty), otherwise none and the reader's message.
struct ConfigFileChanged {
    std::optional<config::AppConfig> config;
    std::string error;
    static constexpr std::string_view json_name = "ConfigFileChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("config", &ConfigFileChanged::config),
            json::field("error", &ConfigFileChanged::error) };
    }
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
};

namespace detail {

template <std::size_t... I> constexpr std::size_t count_commands(std::index_sequence<I...>)
{
    return ((std::get<I>(bridge_commands).reach == Reach::command ? 1 : 0) + ... + 0);
}

constexpr auto command_name_list()
{
    constexpr std::size_t rows = std::tuple_size_v<std::remove_cvref_t<decltype(bridge_commands)>>;
    std::array<std::string_view, count_commands(std::make_index_sequence<rows>())> names {};
    std::size_t next = 0;
    std::apply(
        [&](const auto&... row) { ((row.reach == Reach::command ? (void)(names[next++] = row.name) : (void)0), ...); },
        bridge_commands);
    return names;
}

} // namespace detail

// The names of the page's commands, compared exactly (case-sensitive, whole name).
inline constexpr auto command_names = detail::command_name_list();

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
