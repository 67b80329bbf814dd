/*
 * Answers the shell page's calls by turning decoded arguments into calls on the services, config
 * and platform layers, with a Result as the answer. Many handlers only pass their arguments on;
 * the rest add a check, an order of steps or a message of their own. Data comes in through the
 * argument record, the desktop and the calling window through the context, and nothing is kept
 * here between calls. Loading and saving the configuration also update the text that the file
 * watch compares against, so they must go through these handlers to count as the hub's own.
 */
#include "host/commands.h"

#include <algorithm>

#include "base/messages.h"
#include "config/config_files.h"
#include "config/proxy.h"
#include "config/validation.h"
#include "host/autostart.h"
#include "host/config_watch.h"
#include "host/permissions.h"
#include "host/tray.h"
#include "host/untrusted_text.h"
#include "host/window.h"
#include "services/hibernation.h"
#include "services/identity.h"
#include "services/page_actions.h"
#include "services/placement.h"

namespace corvane::host {

// The text the page was given, or the one the hub wrote, is the hub's own copy: the file
// watch passes on only changes that leave other bytes (config_watch.h).
Result<config::AppConfig> load_config_command(const CommandContext& context, const NoArgs&)
{
    // The result is held back until the text is remembered, and a failed load is remembered too:
    // the page learns of the failure from this answer, so the watch need not report the same bytes
    // again.
    auto loaded = config::load_config(context.platform.paths());
    // Without a path there is nothing to remember, and the answer is still that of the load.
    if (auto path = config::config_path(context.platform.paths()))
        remember_config_text(*path);
    return loaded;
}

Result<> save_config_command(const CommandContext& context, const ConfigArgs& args)
{
    // Saving comes first, because remember_config_text reads the bytes back from the disk; the
    // other way round it would record the old text and the hub's own save would be reported as a
    // foreign change.
    auto saved = config::save_config(context.platform.paths(), args.config);
    // Only a successful save moves the remembered text on. After a failed one the earlier copy
    // stays, so a file left with other bytes still counts as changed.
    if (auto path = config::config_path(context.platform.paths()); saved && path)
        remember_config_text(*path);
    return saved;
}

Result<services::ServiceRuntime> show_service_command(const CommandContext& context, const LaunchArgs& args)
{
    // The label of the calling window goes along with the launch, as it does for a hidden start;
    // the handlers that act on a service by its id alone do not need it.
    return services::show_service(context.platform, context.call.window_label, args.launch);
}

Result<services::ServiceRuntime> park_service_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::park_service(context.platform, args.id);
}

Result<services::ServiceRuntime> resize_service_command(const CommandContext& context, const ResizeArgs& args)
{
    return services::resize_service(context.platform, args.id, args.bounds);
}

Result<services::ServiceRuntime> hibernate_service_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::hibernate_service(context.platform, args.id);
}

Result<> hibernate_all_services_command(const CommandContext& context, const NoArgs&)
{
    return services::hibernate_all_services(context.platform);
}

Result<services::ServiceRuntime> try_hibernate_service_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::try_hibernate_service(context.platform, args.id);
}

Result<services::ServiceRuntime> start_service_hidden_command(const CommandContext& context, const LaunchArgs& args)
{
    return services::start_service_hidden(context.platform, context.call.window_label, args.launch);
}

Result<SessionStateAnswer> session_state_command(const CommandContext& context, const NoArgs&)
{
    auto state = context.platform.session_state();
    // The platform's percentage is optional while the record holds a plain number. An empty
    // battery stays 0 and only a missing reading becomes -1, so the two remain distinct.
    return SessionStateAnswer { state.locked, state.on_battery, state.battery_percent.value_or(-1) };
}

Result<services::StorageLocations> storage_locations_command(const CommandContext& context, const NoArgs&)
{
    return services::storage_locations(context.platform);
}

Result<config::Preferences> load_preferences_command(const CommandContext& context, const NoArgs&)
{
    return config::load_preferences(context.platform.paths());
}

Result<config::Preferences> save_preferences_command(const CommandContext& context, const PreferencesArgs& args)
{
    // The later steps and the answer use the record that the save returns, not the one the page
    // sent.
    auto saved = config::save_preferences(context.platform.paths(), args.preferences);
    // A failed save ends here, so running services, tray and colours never show choices that were
    // not stored.
    if (!saved)
        return saved;
    // The saved choices are the user's from now on; a running page that cannot take them keeps
    // its old ones until its next start, which is no reason to report the save as failed.
    (void)services::apply_to_running_services(context.platform, *saved);
    // The tray's do-not-disturb item follows the page's toggle; a tray that cannot show the
    // tick changes nothing about what was saved.
    (void)context.platform.tray().set_checked(do_not_disturb_item, saved->do_not_disturb);
    (void)apply_color_scheme(context.platform, saved->color_scheme);
    return saved;
}

Result<ColorSchemeChanged> color_scheme_command(const CommandContext& context, const NoArgs&)
{
    // Read from the platform and not from the saved preferences, so it tells what is in use at
    // this moment.
    return ColorSchemeChanged { std::string(context.platform.dark_scheme_in_use() ? scheme_dark : scheme_light) };
}

Result<std::string> check_proxy_command(const CommandContext&, const ProxyArgs& args)
{
    // Only a check: the context is unused and nothing is stored. The proxy goes first and the id
    // second; both are text, so the compiler would not notice them swapped.
    return config::normalized_proxy(args.proxy, args.id);
}

Result<bool> start_at_login_command(const CommandContext& context, const NoArgs&)
{
    return starts_at_login(context.platform.paths());
}

Result<bool> set_start_at_login_command(const CommandContext& context, const StartAtLoginArgs& args)
{
    return set_start_at_login(context.platform.paths(), args.enabled);
}

Result<> navigate_service_command(const CommandContext& context, const NavigateArgs& args)
{
    // Its initial value never reaches a page: each known word assigns an action, and any other
    // word returns before the call below.
    platform::PageAction action;
    // The words are those of navigations in commands.h, and one added there needs a branch here or
    // it is refused. The comparison is exact, so "Reload" is unknown.
    if (args.to == "reload")
        action = platform::Reload {};
    else if (args.to == "back")
        action = platform::GoBack {};
    else if (args.to == "forward")
        action = platform::GoForward {};
    else
        return fail(tr_format(
            "unknown navigation '{to}': expected reload, back or forward", { { "to", untrusted_text(args.to, 32) } }));
    return services::act_on_service(context.platform, args.id, action);
}

Result<> find_in_service_command(const CommandContext& context, const FindArgs& args)
{
    // An empty text must be passed on and not refused here, since it is what ends a search.
    return services::act_on_service(context.platform, args.id, platform::Find { args.text, args.backwards });
}

Result<> focus_service_command(const CommandContext& context, const ServiceIdArgs& args)
{
    // The id is turned into an identity first, because webviews are looked up by the label derived
    // from it; an id that gives none fails with that error.
    auto service = services::ServiceIdentity::from_id(args.id);
    if (!service)
        return std::unexpected(std::move(service.error()));
    auto& webviews = context.platform.webviews();
    // Checked before focusing so that a stopped service gets a message of its own; it is not
    // started by this call.
    if (!webviews.exists(service->label()))
        return fail(tr_format("service '{id}' is not running", { { "id", args.id } }));
    if (auto focused = webviews.focus(service->label()); !focused)
        return fail(tr_format("failed to focus service webview: {error}", { { "error", focused.error() } }));
    return {};
}

Result<> focus_shell_page_command(const CommandContext& context, const NoArgs&)
{
    // The webview's label, not the window's: the keyboard goes to the page that made the call.
    if (auto focused = context.platform.webviews().focus(context.call.webview_label); !focused)
        return fail(tr_format("failed to focus the shell page: {error}", { { "error", focused.error() } }));
    return {};
}

Result<> set_app_badge_command(const CommandContext& context, const BadgeArgs& args)
{
    // The count goes on as it came, negative ones included, and pacing may be null, so it must not
    // be dereferenced here.
    return set_app_badge(context.platform, context.call.window_label, args.count, context.pacing);
}

Result<> show_shell_command(const CommandContext& context, const NoArgs&) { return show_main_window(context.platform); }

Result<> hide_shell_command(const CommandContext& context, const NoArgs&)
{
    return hide_shell(context.platform, context.call.window_label);
}

Result<> remove_service_data_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::remove_service_data(context.platform, args.id);
}

Result<std::optional<std::string>> export_config_command(const CommandContext& context, const ConfigArgs& args)
{
    // Validation and writing work on this same copy, so the file receives the configuration that
    // was checked.
    auto config = args.config;
    // Refused before the user is asked for a file: there would be nothing to write.
    if (auto valid = config::validate_config(config); !valid)
        return std::unexpected(valid.error());
    platform::FileChoice choice { platform::FileChoice::Purpose::save, tr("Export configuration"), "workspaces.json" };
    auto chosen = context.platform.choose_file(choice);
    // The answer has two levels: a failed result means the choice itself went wrong, while a
    // successful but empty one means that no file was picked.
    if (!chosen)
        return fail(tr_format("failed to choose a file: {error}", { { "error", chosen.error() } }));
    // Cancelling is a success without a path, so the page need not treat it as an error.
    if (!*chosen)
        return std::optional<std::string> {};
    if (auto written = config::write_config(**chosen, config); !written)
        return std::unexpected(written.error());
    return std::optional<std::string> { services::path_text(**chosen) };
}

Result<std::optional<config::AppConfig>> import_config_command(const CommandContext& context, const NoArgs&)
{
    platform::FileChoice choice { platform::FileChoice::Purpose::open, tr("Import configuration"), {} };
    auto chosen = context.platform.choose_file(choice);
    if (!chosen)
        return fail(tr_format("failed to choose a file: {error}", { { "error", chosen.error() } }));
    if (!*chosen)
        return std::optional<config::AppConfig> {};
    // The same reader that the file watch uses, so a file is accepted or refused alike in both
    // places.
    auto config = config::read_config_file(**chosen);
    if (!config)
        return std::unexpected(config.error());
    return std::optional<config::AppConfig> { std::move(*config) };
}

Result<LiveServices> live_services_command(const CommandContext& context, const NoArgs&)
{
    LiveServices live;
    for (const auto& label : context.platform.webviews().labels()) {
        // A label that does not belong to a service is passed over and is no error.
        if (auto service = services::ServiceIdentity::from_label(label))
            live.ids.push_back(service->id());
    }
    // Makes the answer independent of the order in which the platform lists its webviews. The
    // order is that of text, so "mail-10" comes before "mail-2".
    std::sort(live.ids.begin(), live.ids.end());
    live.shell_restarts = context.platform.shell_page_restarts();
    return live;
}

Result<> open_download_command(const CommandContext& context, const DownloadArgs& args)
{
    // The page sends a number and never a path; which file it stands for is left to the platform.
    // Showing the folder is the same call with another place.
    if (auto opened = context.platform.open_download(args.download, platform::DownloadPlace::file); !opened)
        return fail(tr_format("failed to open the download: {error}", { { "error", opened.error() } }));
    return {};
}

Result<> show_download_command(const CommandContext& context, const DownloadArgs& args)
{
    if (auto shown = context.platform.open_download(args.download, platform::DownloadPlace::folder); !shown)
        return fail(tr_format("failed to show the download in its folder: {error}", { { "error", shown.error() } }));
    return {};
}

Result<> answer_permission_command(const CommandContext& context, const AnswerPermissionArgs& args)
{
    // The flag starts as false in its record, so permission is granted only when true was
    // received; the request number goes along with the service's id to name the request being
    // answered.
    return answer_permission(context.platform, args.id, args.request_id,
        args.allow ? platform::PermissionAnswer::allow : platform::PermissionAnswer::deny);
}

Result<bool> notification_permission_query(const CommandContext& context, const NoArgs&)
{
    return context.platform.notification_permission_granted();
}

} // namespace corvane::host
