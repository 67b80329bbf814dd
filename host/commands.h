#pragma once

// The host's side of the command bridge: the eleven commands the shell page may call, how
// their arguments are decoded, and how their outcome goes back. Stateless; every call runs
// to its end on the UI thread before the next one is handled.

#include "config/result.h"
#include "platform/app.h"
#include "platform/platform.h"

#include <array>
#include <string>
#include <string_view>

namespace corvane::host {

// The command names, compared exactly (case-sensitive, whole name).
inline constexpr std::array<std::string_view, 11> command_names = {
    "load_config",
    "save_config",
    "show_service",
    "park_service",
    "resize_service",
    "hibernate_service",
    "hibernate_all_services",
    "storage_locations",
    "set_app_badge",
    "show_shell",
    "hide_shell",
};

// Whether a call comes from the shell page: the main window's own webview while it shows the
// embedded page. Service webviews show remote sites and may never run a host command.
bool from_shell_page(const platform::Call& call);

// Runs one command. Success is the result as compact JSON text ("null" when the command
// answers no value); failure is the message the page receives. A call from anywhere but the
// shell page, an unknown name, or arguments that do not decode run nothing.
Result<std::string> dispatch(platform::Platform& platform, const platform::Call& call);

} // namespace corvane::host
