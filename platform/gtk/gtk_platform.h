#pragma once

// The desktop as GTK 3 and WebKitGTK provide it: the main window with the shell page's
// webview, service webviews laid over it, the tray icon, the launcher badge, the opener.
//
// One GtkPlatform lives for one run of the event loop. It is made on the UI thread once GTK is
// initialised and every call on it happens on that thread. It owns every widget, web context
// and website data manager it creates and drops them when it is destroyed.

#include "platform/backend.h"
#include "platform/gtk/xdg_paths.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace corvane::platform::gtk {

// A decompressed file of the shell page and the content type to serve it with.
struct ServedFile {
    std::string content_type;
    std::string body;
    std::string content_security_policy; // sent as that header when not empty
};

// Finds a file of the shell page by its path ("/" for the entry document). Portable code
// provides it; the backend only moves the bytes.
using AssetServer = std::function<Result<ServedFile>(std::span<const Asset> assets, std::string_view path)>;

// Whether a WebDriver may control the shell page's webview. Only the program's --automation
// argument (which WebKitWebDriver passes) turns it on.
enum class Automation { Off, Allowed };

struct GtkPlatformOptions {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowDescription window;
    std::span<const Asset> assets;
    AssetServer serve_asset;
    std::optional<Icon> default_window_icon;
    Automation automation = Automation::Off;
    // Answers the shell page's calls from its first load on; set_call_handler replaces it.
    CallHandler on_call;
};

class GtkPlatform final : public Platform {
public:
    // Creates the main window (shown and focused when its description says so) and starts
    // loading the entry document. The application may be null (tests); then request_exit
    // only calls the exit handler.
    static Result<std::unique_ptr<GtkPlatform>> create(GtkApplication* application, GtkPlatformOptions options);
    ~GtkPlatform() override;

    Windows& windows() override;
    Webviews& webviews() override;
    Tray& tray() override;
    const base::PathResolver& paths() const override;
    std::optional<Icon> default_window_icon() const override;
    void request_exit(int code) override;
    Result<> open_url(std::string_view url) override;
    bool notification_permission_granted() const override;
    // A finished download opened or shown in its folder (downloads.cpp).
    Result<> open_download(std::uint64_t download, DownloadPlace place) override;
    // Counted where the shell page is loaded again (process_recovery.cpp).
    unsigned shell_page_restarts() const override;
    Result<> emit_to_shell(std::string_view event, std::string_view payload_json) override;
    // The file chooser dialog, run modal over the main window (file_chooser.cpp).
    Result<std::optional<std::filesystem::path>> choose_file(const FileChoice& choice) override;
    Result<> remove_service_cache(const std::filesystem::path& data_directory) override;
    // A GIO file monitor per file (file_watch.cpp).
    Result<> watch_file(const std::filesystem::path& path, FileChangeHandler on_change) override;
    // The steady clock, and GLib timeouts on the default main context (timers.cpp).
    std::chrono::steady_clock::time_point now() const override;
    void run_later(std::chrono::milliseconds delay, std::function<void()> task) override;
    // The desktop's memory monitor and the kernel's pressure figures (memory_pressure.cpp).
    void watch_memory_pressure(MemoryPressureHandler handler) override;
    // The screen saver, logind and UPower, asked over D-Bus (session.cpp).
    SessionState session_state() override;
    // The settings portal, else the toolkit's theme; drawn through GtkSettings (appearance.cpp).
    ColorScheme desktop_color_scheme() override;
    void watch_color_scheme(ColorSchemeHandler handler) override;
    void use_dark_scheme(bool dark) override;
    bool dark_scheme_in_use() const override;

    // Calls from the shell page go here; without a handler every call is answered with an error.
    void set_call_handler(CallHandler handler);
    // Called by request_exit after the event loop was asked to stop.
    void set_exit_handler(std::function<void(int)> handler);

    // What a webview looks like now, for tests and diagnostics: its logical rectangle as last
    // set, the rectangle GTK actually gave it, whether it is shown, and its address.
    struct WebviewState {
        bool visible = false;
        std::string uri;
        LogicalPosition position;
        LogicalSize size;
        int allocated_x = 0;
        int allocated_y = 0;
        int allocated_width = 0;
        int allocated_height = 0;
        // A service page's zoom and user agent as the engine has them, and its context's spell
        // checking: whether it is on and the languages whose dictionaries it loaded.
        double zoom = 1;
        std::string user_agent;
        bool spell_checking = false;
        std::vector<std::string> spelling_languages;
        // Whether its page is still loading.
        bool loading = false;
    };
    std::optional<WebviewState> inspect(std::string_view label) const;

    // Asks the window to close as a window manager's close button does; the close handler
    // decides. The request is delivered by the event loop.
    Result<> request_close(std::string_view label);
    // Runs a script in the shell page's webview and ignores its result (diagnostics, tests).
    Result<> run_page_script(std::string_view script);
    // The same in a service's page (tests: what a page does on its own).
    Result<> run_service_script(std::string_view label, std::string_view script);

    GtkWindow* main_window() const;
    WebKitWebView* main_webview() const;

    struct State;

private:
    explicit GtkPlatform(std::unique_ptr<State>);
    std::unique_ptr<State> m_state;
};

// For programs that drive a GtkPlatform without a GtkApplication (tests): opens the display
// once, and runs the event loop until a condition holds or a time limit passes (answering the
// condition), or until nothing is pending.
Result<> init_toolkit();
bool run_events_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
void run_pending_events();

} // namespace corvane::platform::gtk
