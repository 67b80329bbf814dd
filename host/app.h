#pragma once

// Start-up: the fixed application description, the setup step, and run(), which hands all
// three with the command handler to a desktop backend and returns the process's exit code.

#include "base/result.h"
#include "host/pacing.h"
#include "platform/backend.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <span>
#include <string_view>

namespace corvane::host {

inline constexpr std::string_view product_name = "Corvane";
inline constexpr std::string_view product_version = "0.1.0";
inline constexpr std::string_view app_identifier = "app.corvane.Corvane";

// The description is assembled on a thread of its own with this much stack.
inline constexpr std::size_t startup_stack_bytes = 8 * 1024 * 1024;

// The exit status of a start-up that stopped with a diagnostic.
inline constexpr int startup_failure_status = 101;

// The application description: identity, the one main window (1180 x 760, at least
// 960 x 620, centred, resizable, shown and focused, loading "index.html" from `assets`) and
// the default window icon, 32 x 32 RGBA (4096 bytes; none when `icon_rgba` is empty). Fails
// on an icon of any other size. `assets` must outlive the description.
Result<platform::AppDescription> app_description(
    std::span<const platform::Asset> assets, std::span<const std::uint8_t> icon_rgba);

using DescriptionSource = std::function<Result<platform::AppDescription>()>;

// Runs `describe` on a new thread with `stack_bytes` of stack and waits for it. The outer
// error says the thread could not be made; the inner result is what `describe` answered.
Result<Result<platform::AppDescription>> assemble_on_startup_thread(
    const DescriptionSource& describe, std::size_t stack_bytes = startup_stack_bytes);

// The setup step, run once by the backend when the event loop is ready: what service pages do
// is passed on to the shell page from then on, and so are changes that others make to
// workspaces.json (config_watch.h); then the tray, then the main window's close handler. An
// error ends start-up.
// Titles are paced with `pacing` (pacing.h), the one of the running host.
Result<> setup(platform::Platform& platform, std::shared_ptr<Pacing> pacing = std::make_shared<Pacing>());

// The program's whole life: assembles the description on the start-up thread, then lets the
// backend build the application and run the event loop on the calling (main) thread with
// setup() and handle_call(). Answers the exit code of the loop, or startup_failure_status
// after writing a one-line diagnostic to `diagnostics` when start-up stopped.
int run(platform::Backend& backend, const DescriptionSource& describe, std::ostream& diagnostics = std::cerr);

// The same with the description made from the program's embedded assets and icon.
int run(platform::Backend& backend, std::span<const platform::Asset> assets, std::span<const std::uint8_t> icon_rgba,
    std::ostream& diagnostics = std::cerr);

} // namespace corvane::host
