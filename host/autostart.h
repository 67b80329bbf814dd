#pragma once

// Starting the hub when the user logs in: an entry in the desktop's autostart folder, under the
// application's own name, that starts the program hidden in the tray. The entry itself is the
// setting: nothing else records it, so an entry the user deletes or turns off by hand reads as
// off. UI thread; nothing is kept between calls.

#include "base/paths.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace corvane::host {

inline constexpr std::string_view autostart_entry_name = "app.corvane.Corvane.desktop";

// The entry's text as the hub writes it.
std::string autostart_entry_text();

// Whether a desktop entry's text leaves it on: its [Desktop Entry] group neither says
// Hidden=true nor X-GNOME-Autostart-enabled=false (the two ways desktops turn one off).
bool autostart_entry_enabled(std::string_view text);

// Whether the hub starts at login: its entry is there and not turned off. No entry is off; an
// entry that cannot be read is an error.
Result<bool> starts_at_login(const base::PathResolver& paths);

// Writes the entry (atomically, creating the folder) or removes it; an entry that is already
// gone is no failure. Answers the setting as read back afterwards.
Result<bool> set_start_at_login(const base::PathResolver& paths, bool enabled);

} // namespace corvane::host
