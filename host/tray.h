#pragma once

// The tray icon with its menu (show the shell, hide it, do-not-disturb, quit), and the badge
// with the unread total on the application's icon. UI thread only.

#include "base/result.h"
#include "platform/platform.h"
#include "json/json.h"

#include <cstdint>
#include <string_view>

namespace corvane::host {

class Pacing;

// The id of the tray's "Do Not Disturb" check item.
inline constexpr std::string_view do_not_disturb_item = "dnd";

// Builds the tray icon with the id "main", the tooltip "Corvane", the menu "Show Corvane",
// "Hide", "Do Not Disturb" (a check item, ticked as preferences.json says), "Quit"
// (CmdOrCtrl+Q), a left click opening the menu as a right click does, and a copy of the
// default window icon when the application has one. The platform's error is returned
// unchanged. The menu handler keeps a reference to `platform`.
Result<> setup_tray(platform::Platform& platform);

// What a choice in the tray menu does: "show" shows and focuses the main window, "hide" hides
// it, "dnd" switches do-not-disturb in preferences.json (and tells the shell page), "quit"
// asks the event loop to end with code 0; any other id does nothing. Failures have nobody to
// report to and are dropped.
void on_tray_menu(platform::Platform& platform, std::string_view item_id);

// Shows `count` on the badge of `window`'s application icon when it is above 0, and removes
// the badge otherwise. With `pacing`, only a change reaches the desktop, and at most a few
// times a second (the last one always, a moment later).
Result<> set_app_badge(
    platform::Platform& platform, std::string_view window, std::int64_t count, Pacing* pacing = nullptr);

// Do-not-disturb was switched from the tray menu; the page's toggle follows.
struct DoNotDisturbChanged {
    bool do_not_disturb = false;
    static constexpr std::string_view json_name = "DoNotDisturbChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("doNotDisturb", &DoNotDisturbChanged::do_not_disturb) };
    }
};

} // namespace corvane::host
