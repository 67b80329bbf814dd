#pragma once

// The host's door to the desktop: windows, child webviews, the tray, the badge, the
// per-user folders, exit and the opener. The GTK backend (platform/gtk) implements it for
// real; the in-memory fake (platform/fake) implements the same contract for tests.
//
// Everything here is called on the UI thread only, and every call finishes before it
// returns. Windows and webviews are named by their labels: the host never holds a handle
// across calls, it finds what it needs by label each time. Every fallible call answers
// Result; the error text is the platform's own description, which the host puts after its
// own "failed to ...: " prefix.

#include "base/paths.h"
#include "base/result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::platform {

// Logical (device-independent) units relative to the parent window's content area.
struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// Decides, for each navigation of a service webview, whether it may take place. Called on
// the UI thread with the target address; the webview stays where it is when it answers false.
using NavigationCheck = std::function<bool(std::string_view url)>;

// Selects one persistent website data store.
using DataStoreIdentifier = std::array<std::uint8_t, 16>;

// The user's choices for one service's page, applied when its webview is made.
// Which proxy a service's requests go through: the system's settings, none, or one proxy given
// as "scheme://host:port" (http, https, socks or socks5), which then takes every request, those
// to the local machine included.
struct ProxySettings {
    enum class Mode { system, none, address };
    Mode mode = Mode::system;
    std::string address; // for Mode::address only

    bool operator==(const ProxySettings&) const = default;
};

struct WebviewPreferences {
    std::string user_agent; // empty for the engine's own
    double zoom = 1;
    std::uint32_t memory_limit_mib = 0; // 0 for no limit
    // Whether the page may show desktop notifications: granted, denied, or not decided yet.
    std::optional<bool> notifications;
    ProxySettings proxy;

    bool operator==(const WebviewPreferences&) const = default;
};

// Everything a new child webview is made from.
struct ChildWebview {
    std::string label;
    std::string parent; // label of the window it lies over
    std::string url;
    LogicalPosition position;
    LogicalSize size;
    std::filesystem::path data_directory;
    DataStoreIdentifier data_store_identifier {};
    NavigationCheck navigation_check;
    // Makes the navigation check of a window the page opens by script (a sign-in popup), from
    // the address that window opens first. None: such windows follow navigation_check alone.
    std::function<NavigationCheck(std::string_view first_address)> popup_navigation_check;
    WebviewPreferences preferences;
};

// A close request for a window. A handler that calls prevent_close() keeps the window open.
class CloseRequest {
public:
    void prevent_close() { m_prevented = true; }
    bool prevented() const { return m_prevented; }

private:
    bool m_prevented = false;
};

using CloseHandler = std::function<void(CloseRequest&)>;

// What a child webview's page did that the host may pass on. Every text in it comes from a
// remote page and is untrusted: the host caps it and hands it on only as data.
struct TitleChanged {
    std::string title; // the page's document title, empty when it has none
};
// A key press in a child webview that the hub takes for itself (see hub_key.h) instead of
// handing it to the page: named as the page's own key events name it ("1", "]", "f", "F5",
// "ArrowLeft"), with the modifiers held.
struct ShortcutPressed {
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};
// How many times the text of the page's current search occurs in it (0 when not at all).
struct FoundMatches {
    std::string text; // the text searched for, as the host asked
    std::uint32_t matches = 0;
};

// The page's web process ended, so the page is gone. The webview is left empty; the event is
// delivered after the engine's own handling of the end, so the handler may close the webview.
enum class ProcessEnd { crashed, killed, memory_limit };
struct PageProcessEnded {
    ProcessEnd reason = ProcessEnd::crashed;
    std::uint32_t memory_limit_mib = 0; // the service's cap when it was passed, else 0
};

// Downloads a service page started. A download's id is unique for the run of the program and
// names it in every later event and in Platform::open_download. A download goes on when its
// webview is hidden or closed; its events still carry the webview's label. File names are the
// safe names of base/file_names.h, still untrusted text.
struct DownloadStarted {
    std::uint64_t download = 0;
    std::string file_name; // the name it will be given, unless that is taken by then
};
struct DownloadProgress {
    std::uint64_t download = 0;
    std::uint64_t received = 0; // bytes
    std::uint64_t total = 0; // bytes; 0 when the server did not say
};
struct DownloadFinished {
    std::uint64_t download = 0;
    std::string file_name; // the name it got in the download folder
};
struct DownloadFailed {
    std::uint64_t download = 0;
    std::string reason;
};

// What a page may ask to use. Requests for anything else are refused by the backend itself,
// without asking anyone.
enum class PermissionKind { notifications, media, screen, geolocation };

// The page asks for a permission. The request waits, under its id, until the host answers it
// with Webviews::answer_permission; closing the webview refuses it.
struct PermissionRequested {
    std::uint32_t request_id = 0;
    PermissionKind kind = PermissionKind::notifications;
};

// The page shows a notification, or its service worker does. It reaches the desktop only when the
// host passes it on with Webviews::deliver_notification while handling this event; otherwise it
// is dropped. One that the backend cannot tell any one service's (a service worker's that no
// service page, or more than one, holds; the shell page's own) comes with the shell page's label.
struct NotificationShown {
    std::uint32_t notification_id = 0;
    std::string title;
    std::string body;
};

// The user clicked a notification that the host delivered for this webview.
struct NotificationClicked {
    std::uint32_t notification_id = 0;
};

// What the page is doing that closing it would cut short, reported whole whenever any part of
// it changes. `unsaved_input`: a text field, text area or editable element of the page (any of
// its frames) holds text the user typed since it loaded, and that was neither sent with its
// form nor emptied since; it is read by a script of the hub's own, apart from the page's
// scripts, which the page can neither see nor reach. Capture counts while it is muted too.
struct ActivityChanged {
    bool unsaved_input = false;
    bool camera = false;
    bool microphone = false;
    bool screen = false;
    bool playing_audio = false;
    bool operator==(const ActivityChanged&) const = default;
};

using WebviewEvent
    = std::variant<TitleChanged, ShortcutPressed, FoundMatches, PageProcessEnded, DownloadStarted, DownloadProgress,
        DownloadFinished, DownloadFailed, PermissionRequested, NotificationShown, NotificationClicked, ActivityChanged>;

// What the host may ask of a child webview's page, as its user would of a browser tab.
struct Reload { };
struct GoBack { };
struct GoForward { };
struct SetZoom {
    double zoom = 1;
};
struct SetUserAgent {
    std::string user_agent; // empty for the engine's own
};
// Searches the page, ignoring case and wrapping round at its end: a text other than the last
// one searches afresh from the top and reports its count (FoundMatches); the same text again
// moves to its next match, or its previous one. An empty text ends the search and clears its
// highlights.
struct Find {
    std::string text;
    bool backwards = false;
};
// Changes the proxy of the service's web data, and so of its popups too; requests made from then
// on go the new way.
struct SetProxy {
    ProxySettings proxy;
};
using PageAction = std::variant<Reload, GoBack, GoForward, SetZoom, SetUserAgent, Find, SetProxy>;

enum class PermissionAnswer { allow, deny };

// A notification as the desktop's notification service shows it: plain text, which the backend
// escapes where the desktop would read it as markup.
struct DesktopNotification {
    std::string summary;
    std::string body;
};

// How a page answered a request to close it (Webviews::try_close).
enum class CloseOutcome { closed, kept };

// Called on the UI thread with the label of the child webview the event comes from.
using WebviewEventHandler = std::function<void(std::string_view label, const WebviewEvent& event)>;

class Windows {
public:
    virtual ~Windows() = default;

    virtual bool exists(std::string_view label) const = 0;
    // Whether the window is shown; an error when there is no such window.
    virtual Result<bool> is_visible(std::string_view label) const = 0;
    virtual Result<> show(std::string_view label) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    virtual Result<> focus(std::string_view label) = 0;
    // Installs the one close handler of the window, replacing any earlier one. The handler
    // lives as long as the window.
    virtual Result<> set_close_handler(std::string_view label, CloseHandler handler) = 0;
    // The badge on the window's application icon: the count's digits, or none.
    virtual Result<> set_badge(std::string_view label, std::optional<std::int64_t> count) = 0;
};

// The list of webviews by label, the shell page's own ("main") included.
class Webviews {
public:
    virtual ~Webviews() = default;

    virtual bool exists(std::string_view label) const = 0;
    // Every label at this moment, in no defined order.
    virtual std::vector<std::string> labels() const = 0;
    // Adds a child webview over its parent window, shown, at the given position and size.
    // Fails when the label is taken or the parent does not exist.
    virtual Result<> add_child(const ChildWebview& settings) = 0;
    virtual Result<> set_position(std::string_view label, LogicalPosition position) = 0;
    virtual Result<> set_size(std::string_view label, LogicalSize size) = 0;
    virtual Result<> show(std::string_view label) = 0;
    // A hidden webview keeps running and keeps its page and state.
    virtual Result<> hide(std::string_view label) = 0;
    virtual Result<> focus(std::string_view label) = 0;
    // Destroys the webview and frees its label. Its data store stays on disk.
    virtual Result<> close(std::string_view label) = 0;
    // Asks the page whether it may be closed, as a browser does when a tab is closed: a page
    // that objects (a "beforeunload" handler asking to stay) is kept, and the engine's question
    // is answered "stay" without asking the user; otherwise the webview is closed as close()
    // does. A page that does not answer within a few seconds is kept. Calls from the shell page
    // that arrive while the page is being asked wait, in order, until this call has returned.
    virtual Result<CloseOutcome> try_close(std::string_view label) = 0;
    // Carries out an action on a child webview's page. The shell page's own takes none.
    virtual Result<> act(std::string_view label, const PageAction& action) = 0;
    // Installs the one handler of events from child webviews, replacing any earlier one. It
    // applies to the webviews that exist and to every one added later.
    virtual void set_event_handler(WebviewEventHandler handler) = 0;
    // Answers a pending permission request of a child webview's page (PermissionRequested).
    // Fails when no such request waits: it was answered already, or its webview is gone.
    virtual Result<> answer_permission(std::string_view label, std::uint32_t request_id, PermissionAnswer answer) = 0;
    // Passes a notification the page is showing (NotificationShown, while that event is being
    // handled) to the desktop's notification service; a click on it comes back as
    // NotificationClicked.
    virtual Result<> deliver_notification(
        std::string_view label, std::uint32_t notification_id, const DesktopNotification& notification)
        = 0;
    // Tells the page that its delivered notification was clicked (the web notification's click
    // event). Fails when the notification is gone, with its page or its webview.
    virtual Result<> click_notification(std::string_view label, std::uint32_t notification_id) = 0;
};

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator; // "CmdOrCtrl+Q" style
    // A check item, ticked or not, when set; a plain item otherwise. Choosing a check item
    // reports its id like any other; the host sets the tick with Tray::set_checked.
    std::optional<bool> checked;
};

// RGBA pixels, row by row, 4 bytes a pixel.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

using MenuHandler = std::function<void(std::string_view item_id)>;

struct TraySettings {
    std::string id;
    std::string tooltip;
    std::vector<MenuItem> menu; // in display order
    bool menu_on_left_click = true;
    std::optional<Icon> icon;
    MenuHandler on_menu; // called on the UI thread with the chosen item's id
};

class Tray {
public:
    virtual ~Tray() = default;
    // Builds the tray icon with its menu; it lives until the application exits.
    virtual Result<> build(const TraySettings& settings) = 0;
    // Ticks or clears a check item of the menu.
    virtual Result<> set_checked(std::string_view item_id, bool checked) = 0;
};

// What the desktop's file chooser asks the user for.
struct FileChoice {
    enum class Purpose { open, save };
    Purpose purpose = Purpose::open;
    std::string title; // the dialog's title, e.g. "Import configuration"
    std::string suggested_name; // the file name a save starts with; unused for open
};

enum class DownloadPlace { file, folder };

// How short of memory the system is, from the desktop's memory monitor or the kernel's
// pressure-stall figures: `low` asks programs to give back what they can spare, `critical`
// means the system is about to end processes.
enum class MemoryPressure { low, medium, critical };
using MemoryPressureHandler = std::function<void(MemoryPressure level)>;

// What decides whether the hub may do background work now: the session is locked or its
// screen saver is on; the machine runs on battery, and how full that is (percent, when known).
struct SessionState {
    bool locked = false;
    bool on_battery = false;
    std::optional<double> battery_percent;
    bool operator==(const SessionState&) const = default;
};

// The desktop's preference between a light and a dark look; `none` when it states none.
enum class ColorScheme { none, light, dark };
using ColorSchemeHandler = std::function<void(ColorScheme preference)>;

// Called on the UI thread after a watched file changed on disk: written and closed, replaced
// (renamed over), created or removed. One change may come as several calls; the handler reads
// the file to learn what happened.
using FileChangeHandler = std::function<void()>;

// The whole desktop, as the host sees it while the event loop runs.
class Platform {
public:
    virtual ~Platform() = default;

    virtual Windows& windows() = 0;
    virtual Webviews& webviews() = 0;
    virtual Tray& tray() = 0;
    virtual const base::PathResolver& paths() const = 0;

    // The application's default window icon, when it has one.
    virtual std::optional<Icon> default_window_icon() const = 0;
    // Asks the event loop to end; the process then exits with the code.
    virtual void request_exit(int code) = 0;
    // Opens an address with the system's default handler.
    virtual Result<> open_url(std::string_view url) = 0;
    // Whether the shell page may show desktop notifications.
    virtual bool notification_permission_granted() const = 0;
    // Opens a finished download with the system's handler for its type, or shows its folder
    // with the file selected where the file manager can. Only downloads that finished in this
    // run can be opened; the host never passes a path of the page's choosing.
    virtual Result<> open_download(std::uint64_t download, DownloadPlace place) = 0;
    // How many times in this run the shell page's web process ended and the page was loaded
    // again; the service webviews live on through it.
    virtual unsigned shell_page_restarts() const = 0;
    // Hands an event to the shell page: its name and one JSON object as text, both passed as
    // data (never as script source). Only the shell page receives it, never a service page.
    // Fails when the shell page is not there to receive it.
    virtual Result<> emit_to_shell(std::string_view event, std::string_view payload_json) = 0;
    // Asks the user for a file with the desktop's file chooser, modal over the main window:
    // the chosen path, or none when the user cancels. Returns once the user has answered; the
    // event loop keeps running meanwhile. A save asks before it replaces an existing file.
    virtual Result<std::optional<std::filesystem::path>> choose_file(const FileChoice& choice) = 0;
    // Deletes what the backend keeps for a service's web data outside its data directory (a
    // disposable cache), named after that directory. Nothing there is no failure.
    virtual Result<> remove_service_cache(const std::filesystem::path& data_directory) = 0;
    // Watches one file, which need not exist yet, for as long as the platform lives: every
    // change to it on disk calls `on_change`. A later watch of the same path replaces the handler.
    virtual Result<> watch_file(const std::filesystem::path& path, FileChangeHandler on_change) = 0;
    // The time on a steady clock, for spacing out what the host passes on.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Runs `task` once on the UI thread, `delay` from now or a little later; never once the
    // platform is gone.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Reports each warning of memory pressure from now on, replacing an earlier handler. A
    // system that offers no way to learn of it calls nothing.
    virtual void watch_memory_pressure(MemoryPressureHandler handler) = 0;
    // The session's lock and power state as the desktop tells it now; what it cannot tell is
    // left at its default (unlocked, on mains power).
    virtual SessionState session_state() = 0;
    // The desktop's colour-scheme preference as last learnt: the settings portal's, else what
    // the toolkit's theme says. It may change once the portal has answered after the start.
    virtual ColorScheme desktop_color_scheme() = 0;
    // Reports each change of the desktop's preference from now on, replacing an earlier handler.
    virtual void watch_color_scheme(ColorSchemeHandler handler) = 0;
    // Draws the hub's own windows dark or light, and has every web page it shows, the shell
    // page's and the services' (`prefers-color-scheme`), told the same at once.
    virtual void use_dark_scheme(bool dark) = 0;
    // Whether the last use_dark_scheme asked for dark; false before any.
    virtual bool dark_scheme_in_use() const = 0;
};

} // namespace corvane::platform
