#pragma once

// The desktop backend for GTK 3 and WebKitGTK: runs the program as a GtkApplication.
//
// One host per profile: the application registers its identifier on the session bus, so a
// second start in the same session hands over to the first (which shows and focuses its main
// window) and exits with status 0. Two sessions that share one profile (the same data folder)
// are kept apart by a lock file in that folder: the second start reports that the profile is
// in use and run() fails, without touching the configuration or any web data.

#include "platform/backend.h"
#include "platform/gtk/gtk_platform.h"

#include <string>
#include <vector>

namespace corvane::platform::gtk {

class GtkBackend final : public Backend {
public:
    // Reads only two arguments: --automation (WebKitWebDriver passes it), with which a WebDriver
    // may control the shell page's webview, and --hidden, with which the main window starts
    // hidden and the hub waits in the tray (the start at login asks for it). No other argument
    // is looked at.
    GtkBackend(int argc, char** argv, AssetServer serve_asset);

    // Runs on the main thread until the application quits. Answers the exit code passed to
    // request_exit (0 when the last window closed by itself), or an error: the profile is in
    // use, the application could not start, or the setup step failed (its error unchanged).
    Result<int> run(const AppDescription& description, SetupStep setup, CallHandler on_call) override;

    Automation automation() const { return m_automation; }

private:
    std::string m_program;
    Automation m_automation = Automation::Off;
    bool m_start_hidden = false;
    AssetServer m_serve_asset;
};

} // namespace corvane::platform::gtk
