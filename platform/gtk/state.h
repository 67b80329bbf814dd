#pragma once

// The state one GtkPlatform shares between the files of the GTK backend, one file per concern.
// Private to the backend: nothing outside platform/gtk/ includes it.
//
// Who may touch what:
// - GtkPlatform::State below holds only what every concern needs: the options, the main window
//   and the shell page's webview (windows.cpp and shell_view.cpp make them), the service
//   webviews by label (service_webviews.cpp adds and removes them; others read them and hang
//   their signal handlers on them), and the handlers the host gave. gtk_platform.cpp creates it
//   and tears it down.
// - Each concern keeps its own state in a record defined in its own file and touched nowhere
//   else: tray.cpp (TrayState), downloads.cpp (DownloadsState), notifications.cpp
//   (NotificationsState), permissions.cpp (PermissionsState), file_watch.cpp
//   (FileWatchesState), process_recovery.cpp (RecoveryState), timers.cpp (TimersState),
//   appearance.cpp (AppearanceState), worker_notifications.cpp (WorkerNotificationsState), and
//   per service webview popups.cpp (PopupsState). State holds each through a ConcernPtr,
//   empty until the concern first needs it; the concern's end_concern() (declared below,
//   defined in its file) is its teardown, run when the pointer goes. A new concern follows the
//   same pattern: a file, a record in it, a ConcernPtr here.
// - The service webview's own small settings (its start address, memory cap, search text) sit
//   in ChildView; each is written where the webview is made and read by the one file named
//   beside it.
//
// Everything here lives on the UI thread. GtkPlatform owns the state; the Windows, Webviews and
// Tray implementations and every signal handler borrow it for as long as the GtkPlatform lives.

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_util.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::gtk {

struct ChildView;

// The concerns' own records; see the top of this file.
struct TrayState;
struct DownloadsState;
struct NotificationsState;
struct PermissionsState;
struct FileWatchesState;
struct RecoveryState;
struct TimersState;
struct PopupsState;
struct AppearanceState;
struct WorkerNotificationsState;
void end_concern(TrayState*);
void end_concern(DownloadsState*);
void end_concern(NotificationsState*);
void end_concern(PermissionsState*);
void end_concern(FileWatchesState*);
void end_concern(RecoveryState*);
void end_concern(TimersState*);
void end_concern(PopupsState*);
void end_concern(AppearanceState*);
void end_concern(WorkerNotificationsState*);

struct ConcernEnd {
    template <class Concern> void operator()(Concern* concern) const { end_concern(concern); }
};
template <class Concern> using ConcernPtr = std::unique_ptr<Concern, ConcernEnd>;

// One service webview with everything that exists only for it: its own website data manager
// and web context, so that its cookies and storage stay apart from every other service and
// closing it ends its web and network processes.
struct ChildView {
    GtkPlatform::State* state = nullptr;
    std::string label;
    NavigationCheck navigation_check;
    LogicalPosition position;
    LogicalSize size;
    // The address it started at, whose origin the remembered notification decision is for,
    // and that decision (none: the page is asked when it wants to notify); permissions.cpp.
    std::string start_url;
    std::optional<bool> notifications;
    // The page's last address that the check admits, where a refused document in the main
    // frame is replaced by the page again; and how many times in a row that happened.
    std::string last_allowed_uri;
    unsigned restores_in_a_row = 0;
    bool restoring = false;
    // The text of the page's current search (find.cpp); empty when none is going on.
    std::string find_text;
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitWebView> view;
    // Makes the navigation check of a popup from the address it opens first.
    std::function<NavigationCheck(std::string_view)> popup_navigation_check;
    // The cap its context's web process was given, reported when the page passes it
    // (process_recovery.cpp).
    std::uint32_t memory_limit_mib = 0;
    // The proxy last given to the service's web data; none before the first.
    std::optional<ProxySettings> proxy;
    // The windows its page opened, closed with it (popups.cpp).
    ConcernPtr<PopupsState> popups;
    // The frames of its page that hold text the user typed, by the names the activity script
    // gave them, and what was last reported of its activity (activity.cpp).
    std::set<std::string> unsaved_frames;
    ActivityChanged activity;
    // While the page is asked whether it may close (try_close): its answer, once given.
    bool asking_to_close = false;
    std::optional<CloseOutcome> close_answer;
};

// A call of the shell page that waits while a service page is asked whether it may close; it is
// answered afterwards, in the order the calls came (shell_view.cpp).
struct HeldCall {
    Call call;
    GObjectPtr<JSCContext> context;
    WebKitScriptMessageReply* reply = nullptr; // a reference of its own
};

class GtkWindows final : public Windows {
public:
    explicit GtkWindows(GtkPlatform::State& state)
        : m_state(state)
    {
    }
    bool exists(std::string_view label) const override;
    Result<bool> is_visible(std::string_view label) const override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<> set_close_handler(std::string_view label, CloseHandler handler) override;
    Result<> set_badge(std::string_view label, std::optional<std::int64_t> count) override;

private:
    Result<GtkWindow*> find(std::string_view label) const;
    GtkPlatform::State& m_state;
};

class GtkWebviews final : public Webviews {
public:
    explicit GtkWebviews(GtkPlatform::State& state)
        : m_state(state)
    {
    }
    bool exists(std::string_view label) const override;
    std::vector<std::string> labels() const override;
    Result<> add_child(const ChildWebview& settings) override;
    Result<> set_position(std::string_view label, LogicalPosition position) override;
    Result<> set_size(std::string_view label, LogicalSize size) override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<> close(std::string_view label) override;
    Result<CloseOutcome> try_close(std::string_view label) override;
    Result<> act(std::string_view label, const PageAction& action) override;
    void set_event_handler(WebviewEventHandler handler) override;
    Result<> answer_permission(std::string_view label, std::uint32_t request_id, PermissionAnswer answer) override;
    Result<> deliver_notification(
        std::string_view label, std::uint32_t notification_id, const DesktopNotification& notification) override;
    Result<> click_notification(std::string_view label, std::uint32_t notification_id) override;

private:
    Result<GtkWidget*> find_widget(std::string_view label) const;
    Result<ChildView*> find_child(std::string_view label) const;
    GtkPlatform::State& m_state;
};

class GtkTray final : public Tray {
public:
    explicit GtkTray(GtkPlatform::State& state)
        : m_state(state)
    {
    }
    Result<> build(const TraySettings& settings) override;
    Result<> set_checked(std::string_view item_id, bool checked) override;

private:
    GtkPlatform::State& m_state;
};

struct GtkPlatform::State {
    explicit State(GtkPlatformOptions given)
        : options(std::move(given))
        , paths(options.identifier)
        , windows(*this)
        , webviews(*this)
        , tray(*this)
    {
    }

    GtkPlatformOptions options;
    XdgPathResolver paths;
    GtkWindows windows;
    GtkWebviews webviews;
    GtkTray tray;
    GtkApplication* application = nullptr;

    // The main window and the shell page. GTK owns the widgets through the window; these
    // references keep them valid until this state goes.
    GObjectPtr<GtkWidget> window;
    GtkWidget* overlay = nullptr;
    GtkWidget* layer = nullptr; // the GtkFixed the service webviews lie on
    GObjectPtr<WebKitWebContext> main_context;
    GObjectPtr<WebKitUserContentManager> content_manager;
    GObjectPtr<WebKitWebView> main_view;

    std::map<std::string, std::unique_ptr<ChildView>, std::less<>> children;

    CallHandler on_call;
    WebviewEventHandler on_webview_event;
    std::function<void(int)> on_exit;
    CloseHandler close_handler;
    gulong close_signal = 0;

    ConcernPtr<TrayState> tray_icon;
    ConcernPtr<DownloadsState> downloads;
    ConcernPtr<NotificationsState> notifications;
    ConcernPtr<PermissionsState> permissions;
    ConcernPtr<FileWatchesState> file_watches;
    ConcernPtr<RecoveryState> recovery;
    ConcernPtr<TimersState> timers;
    ConcernPtr<AppearanceState> appearance;
    ConcernPtr<WorkerNotificationsState> worker_notifications;

    // Calls of the shell page held while a service page is asked whether it may close, how many
    // such questions are open, and the idle source that answers the held calls afterwards.
    std::deque<HeldCall> held_calls;
    unsigned holding_calls = 0;
    guint held_calls_source = 0;

    // The memory monitor and the kernel's pressure figures (memory_pressure.cpp).
    MemoryPressureHandler on_memory_pressure;
    GObjectPtr<GMemoryMonitor> memory_monitor;
    guint pressure_poll_source = 0;
    bool pressure_reported = false;

    // Whether the spelling dictionaries are loaded (page_settings.cpp). The engine keeps them for
    // the whole program once loaded, whichever context asked.
    bool spell_checking_loaded = false;

    GtkPlatform* owner = nullptr;

    const std::string& main_label() const { return options.window.label; }
    bool window_alive() const { return window && !gtk_widget_in_destruction(window.get()); }
    void destroy_child(ChildView& child);
};

// The concerns of a service webview beyond its navigation, each in its file, connected or
// applied where the webview is made (service_webviews.cpp).
// keys.cpp: the hub's key presses are taken before the page sees them.
// The navigation policy of every webview of a service, its popups included (service_webviews.cpp):
// `allows` is the service's check of an address; a link asking for a new window goes to the
// user's browser. Answers as a "decide-policy" handler does.
gboolean decide_service_policy(GtkPlatform::State& state, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
    const std::function<bool(const char* uri)>& allows);
void connect_keys(ChildView& child);
// find.cpp: search in the page, and its count of matches reported as events.
void connect_find(ChildView& child);
void disconnect_find(ChildView& child);
void find_in_page(ChildView& child, const Find& find);
// context_menu.cpp: "Open link in browser" in the page's context menu.
void connect_context_menu(ChildView& child);
// page_settings.cpp: the user's zoom, user agent and proxy, and spell checking in the services' pages.
void set_zoom(ChildView& child, double zoom);
void set_user_agent(ChildView& child, const std::string& user_agent);
void set_proxy(ChildView& child, const ProxySettings& proxy);
// Turns spell checking on, with the dictionaries of the user's locale, at the first key that
// goes on to a service page: the dictionaries cost the program several MiB that a hub whose
// pages are only read never needs.
void load_spell_checking(ChildView& child);

// page_dialogs.cpp: the dialogs a page may raise (print, file and colour choosers, script
// dialogs, authentication), shown only as platform/page_dialogs.h allows; for a service's
// webview and each of its popups.
void connect_page_dialogs(WebKitWebView* view);

// The popups of a service (popups.cpp): connects the service webview's "create" signal, and
// closes every popup of a service (when it is hibernated or its page dies).
void watch_popups(ChildView& child);
void close_popups(ChildView& child);

// Downloads (downloads.cpp): watches the downloads of a service's context. Its teardown
// cancels the downloads still running.
void watch_downloads(ChildView& child);

// When a web process ends (process_recovery.cpp): a service's page is reported to the host,
// the shell page is loaded again. Its teardown drops the reports and the reload still queued.
void watch_service_process(ChildView& child);
void watch_shell_process(GtkPlatform::State& state);

// Gives a new service's web context the remembered notification decision for its start origin.
// The engine asks for it as it starts the web process, which may be as soon as a webview is made
// on the context: so this comes before the webview. Defined in permissions.cpp.
void remember_notification_decision(ChildView& child);
// Sets up a new service webview for what its page may ask: media capture (with the engine's
// mock devices under automation only) and the permission-request handler.
void connect_permissions(ChildView& child);
// Refuses the waiting permission requests of a webview that is going away.
void drop_permissions(GtkPlatform::State& state, std::string_view label);

// Routes the notifications of a new service webview's page, or of a popup of it, to the host as
// the service's. Defined in notifications.cpp.
void connect_notifications(ChildView& child, WebKitWebView* view);
// Forgets the notifications of a webview that is going away; the desktop may still show them,
// and a click on one of them then does nothing.
void drop_notifications(GtkPlatform::State& state, std::string_view label);
// A notification body for the desktop: escaped unless the notification service is known to
// show bodies as plain text.
std::string notification_body(const GtkPlatform::State& state, std::string_view text);
// Its teardown ends the desktop signal subscriptions, cancels the calls on their way and drops
// the notifications waiting for the service's capabilities.

// A notification that the engine was about to show on the desktop by itself, handed to the hub
// instead (worker_notifications.cpp): for the service `label` (a service worker's), or for none
// (the shell page's label). `call` is the engine's Notify call, answered with the desktop's id of
// the notification once it is known, or with 0 when it does not reach the desktop.
struct EngineNotification {
    std::string title;
    std::string body;
    std::uint32_t replaces_id = 0; // the desktop id of the one it replaces, or 0
};
void show_engine_notification(GtkPlatform::State& state, const std::string& label,
    const EngineNotification& notification, GDBusMethodInvocation* call);
// Adds the hint that tells the hub's own Notify calls from the engine's to a Notify call's hints.
void add_own_notification_hint(GVariantBuilder* hints);

// Routes every notification of a service through the hub (worker_notifications.cpp): the page's
// service worker registration shows its notifications as page notifications, and the ones a
// service worker shows from its own scope, which the engine would put on the desktop itself,
// are taken on their way there. Set up with each new service webview.
void route_worker_notifications(ChildView& child);

// What a service page does that hibernating it would cut short (activity.cpp): the typed-text
// script in the hub's own script world, the capture and sound states. The typed text of a page
// is forgotten when a new document replaces it.
void connect_activity(ChildView& child);
void disconnect_activity(ChildView& child);
void forget_typed_input(ChildView& child);

// Holds the shell page's calls while a service page is asked whether it may close, and answers
// the held ones, in order, once no such question is open (shell_view.cpp).
void hold_calls(GtkPlatform::State& state);
void release_calls(GtkPlatform::State& state);
void drop_held_calls(GtkPlatform::State& state);

// Ends the memory watch (memory_pressure.cpp).
void end_memory_watch(GtkPlatform::State& state);

// Makes the shell page's web context (with the app origin's scheme and the automation hooks),
// its content manager (with the bridge) and its webview with its policies, in state.main_context,
// state.content_manager and state.main_view. Defined in shell_view.cpp.
Result<> build_shell_view(GtkPlatform::State& state);

// Makes the main window as its description says, with the shell page's webview filling it and
// the layer for service webviews above, in state.window, state.overlay and state.layer; it
// stays hidden. Defined in windows.cpp.
void build_main_window(GtkPlatform::State& state);

} // namespace corvane::platform::gtk
