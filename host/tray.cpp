#include "host/tray.h"

#include "host/window.h"

#include <optional>
#include <string>

namespace corvane::host {

Result<> setup_tray(platform::Platform& platform)
{
    platform::TraySettings settings;
    settings.id = "main";
    settings.tooltip = "Corvane";
    settings.menu = {
        { "show", "Show Corvane", true, std::nullopt },
        { "hide", "Hide", true, std::nullopt },
        { "quit", "Quit", true, "CmdOrCtrl+Q" },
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
    } else if (item_id == "quit") {
        platform.request_exit(0);
    }
}

Result<> set_app_badge(platform::Platform& platform, std::string_view window, std::int64_t count)
{
    std::optional<std::int64_t> badge;
    if (count > 0)
        badge = count;
    if (auto set = platform.windows().set_badge(window, badge); !set)
        return fail("failed to set app badge: " + set.error());
    return {};
}

} // namespace corvane::host
