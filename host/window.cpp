#include "host/window.h"

#include "base/messages.h"
#include <string>

namespace corvane::host {

Result<> configure_main_window(platform::Platform& platform)
{
    auto& windows = platform.windows();
    if (!windows.exists(main_window_label))
        return {};
    auto installed = windows.set_close_handler(main_window_label, [&platform](platform::CloseRequest& request) {
        request.prevent_close();
        // Nobody waits for the outcome of a close request; a failed hide leaves the window
        // shown and the next close request tries again.
        (void)platform.windows().hide(main_window_label);
    });
    // Without the handler a close would end the shell, so a failure to install it is reported
    // rather than passed over.
    if (!installed)
        return fail(tr_format(
            "failed to install the main window's close handler: {error}", { { "error", installed.error() } }));
    return {};
}

Result<> show_main_window(platform::Platform& platform)
{
    auto& windows = platform.windows();
    if (!windows.exists(main_window_label))
        return {};
    if (auto shown = windows.show(main_window_label); !shown)
        return fail(tr_format("failed to show shell: {error}", { { "error", shown.error() } }));
    if (auto focused = windows.focus(main_window_label); !focused)
        return fail(tr_format("failed to focus shell: {error}", { { "error", focused.error() } }));
    return {};
}

Result<> hide_shell(platform::Platform& platform, std::string_view window)
{
    if (auto hidden = platform.windows().hide(window); !hidden)
        return fail(tr_format("failed to hide shell: {error}", { { "error", hidden.error() } }));
    return {};
}

} // namespace corvane::host
