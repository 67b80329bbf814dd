#include "host/tray.h"

#include "base/messages.h"
#include "config/config_files.h"
#include "host/bridge.h"
#include "host/pacing.h"
#include "host/window.h"

#include <optional>
#include <string>

namespace corvane::host {

namespace {

// The tray's switch turns do-not-disturb over in preferences.json, then the tick and the
// page's toggle follow what was saved. When the file cannot be read or written the switch
// stays as it was, and the tick goes back to say so.
void toggle_do_not_disturb(platform::Platform& platform)
{
    auto preferences = config::load_preferences(platform.paths());
    if (!preferences) {
        (void)platform.tray().set_checked(do_not_disturb_item, false);
        return;
    }
    bool before = preferences->do_not_disturb;
    preferences->do_not_disturb = !before;
    auto saved = config::save_preferences(platform.paths(), std::move(*preferences));
    bool now = saved ? saved->do_not_disturb : before;
    (void)platform.tray().set_checked(do_not_disturb_item, now);
    if (saved)
        (void)emit(platform, DoNotDisturbChanged { now });
}

} // namespace

Result<> setup_tray(platform::Platform& platform)
{
    platform::TraySettings settings;
    settings.id = "main";
    settings.tooltip = "Corvane";
    // A preferences file that cannot be read shows the switch off; the page reports the file.
    auto preferences = config::load_preferences(platform.paths());
    bool quiet = preferences && preferences->do_not_disturb;
    settings.menu = {
        { "show", tr("Show Corvane"), true, std::nullopt, std::nullopt },
        { "hide", tr("Hide"), true, std::nullopt, std::nullopt },
        { std::string(do_not_disturb_item), tr("Do Not Disturb"), true, std::nullopt, quiet },
        { "quit", tr("Quit"), true, "CmdOrCtrl+Q", std::nullopt },
    };
    settings.menu_on_left_click = true;
    settings.icon = platform.default_window_icon();
    settings.on_menu = [&platform](std::string_view item_id) { on_tray_menu(platform, item_id); };
    return platform.tray().build(settings);
}

void on_tray_menu(platform::Platform& platform, std::string_view item_id)
{
    if (item_id == "show") {
        (void)show_main_window(platform);
    } else if (item_id == "hide") {
        auto& windows = platform.windows();
        if (windows.exists(main_window_label))
            (void)windows.hide(main_window_label);
    } else if (item_id == do_not_disturb_item) {
        toggle_do_not_disturb(platform);
    } else if (item_id == "quit") {
        platform.request_exit(0);
    }
}

Result<> set_app_badge(platform::Platform& platform, std::string_view window, std::int64_t count, Pacing* pacing)
{
    std::optional<std::int64_t> badge;
    if (count > 0)
        badge = count;
    auto set = pacing ? pacing->set_badge(platform, window, badge) : platform.windows().set_badge(window, badge);
    if (!set)
        return fail(tr_format("failed to set app badge: {error}", { { "error", set.error() } }));
    return {};
}

} // namespace corvane::host
