#pragma once

// The main window ("main") is the shell: closing it only hides it, and the process stays with
// its tray icon until the user quits. Hiding and showing act on the window as a whole; the
// service webviews inside it are neither parked nor closed by either. All of it runs on the
// UI thread; the window is found by its label each time.

#include "base/result.h"
#include "platform/platform.h"

#include <string_view>

namespace corvane::host {

// The label of the main window and of the shell page's webview inside it. The backend learns
// it from the window description (app.cpp); the caller check and the window operations find
// the window and the page by it.
inline constexpr std::string_view main_window_label = "main";

// Installs the close handler on the main window, if there is one (without one this succeeds
// and does nothing). The handler refuses every close and hides the window instead; a failure
// to hide has nobody to report to and is dropped, so a later close tries again. The handler
// keeps a reference to `platform`, which outlives the window.
Result<> configure_main_window(platform::Platform& platform);

// Shows the main window and gives it the focus, in that order; succeeds without effect when
// there is no main window.
Result<> show_main_window(platform::Platform& platform);

// Hides `window`, the window of the page that asked (the main window).
Result<> hide_shell(platform::Platform& platform, std::string_view window);

} // namespace corvane::host
