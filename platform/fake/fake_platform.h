#pragma once

// An in-memory desktop for tests. It keeps windows and webviews under their labels, holds
// the same contract as the real backend (a label is unique, a closed webview is gone from the
// list and its label is free again, a hidden webview keeps its address and state, a child
// needs an existing parent), records every call in order as a readable line such as
// "webviews.hide svc_a", and can be told to fail an operation with a given error text.
//
// Single-threaded, like the real backend: use it from the test's thread only.

#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::platform {

struct FakeWindow {
    std::string label;
    bool visible = true;
    bool focused = false;
    CloseHandler close_handler;
    // The badge's count as last set through set_badge; none when absent.
    std::optional<std::int64_t> badge;
};

// A webview as the fake keeps it: the settings it was made with (its url is the address it
// shows now, at first the start address) and what has happened to it since.
struct FakeWebview : ChildWebview {
    explicit FakeWebview(ChildWebview settings)
        : ChildWebview(std::move(settings))
    {
    }

    bool visible = true;
    bool focused = false;
    // Navigations that took place after the first load, in order.
    std::vector<std::string> history;
    // Whether the page asks to stay when it is asked to close (a "beforeunload" handler).
    bool objects_to_unload = false;
    // Page actions other than zoom and user agent (which change `preferences`), in order, as
    // readable lines: "reload", "back", "forward", "find 'text'", "find 'text' backwards".
    std::vector<std::string> actions;
};

// Which calls an injected failure hits. Operation names are the prefixes of the recorded
// lines: "windows.show", "webviews.add_child", "tray.build", "paths.app_data_dir",
// "open_url" and so on.
struct FailureSpec {
    // Only calls on this label fail (for paths and open_url: never matches a label).
    std::optional<std::string> label;
    // Let this many matching calls succeed before the first failure.
    int skip = 0;
    // Fail this many matching calls, then succeed again; none means every later call.
    std::optional<int> times;

    // Builders, so that a test reads fail("webviews.hide", "gone", FailureSpec::on("svc_b").after(2).only(1)).
    static FailureSpec on(std::string label)
    {
        FailureSpec spec;
        spec.label = std::move(label);
        return spec;
    }
    FailureSpec after(int calls) const
    {
        auto spec = *this;
        spec.skip = calls;
        return spec;
    }
    FailureSpec only(int calls) const
    {
        auto spec = *this;
        spec.times = calls;
        return spec;
    }
};

// A notification the host passed to the desktop.
struct FakeNotification {
    std::string label;
    std::uint32_t notification_id = 0;
    DesktopNotification shown;
    bool clicked = false;
    // Its webview closed: it can no longer be clicked.
    bool gone = false;
};

// An event as the shell page would have received it.
struct ShellEvent {
    std::string name;
    std::string payload_json;
    bool operator==(const ShellEvent&) const = default;
};

class FakePlatform final : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Platform
    Windows& windows() override;
    Webviews& webviews() override;
    Tray& tray() override;
    const base::PathResolver& paths() const override;
    std::optional<Icon> default_window_icon() const override;
    void request_exit(int code) override;
    Result<> open_url(std::string_view url) override;
    bool notification_permission_granted() const override;
    // Succeeds for downloads a DownloadFinished event reported; records "open_download 7 file".
    Result<> open_download(std::uint64_t download, DownloadPlace place) override;
    unsigned shell_page_restarts() const override;
    Result<> emit_to_shell(std::string_view event, std::string_view payload_json) override;
    // Answers with the next scripted answer (see answer_file_choice); with none left, the user
    // cancels. Recorded as "choose_file open <title>" or "choose_file save <suggested name>".
    Result<std::optional<std::filesystem::path>> choose_file(const FileChoice& choice) override;
    // Recorded as "remove_service_cache <data directory's name>"; deletes nothing.
    Result<> remove_service_cache(const std::filesystem::path& data_directory) override;
    Result<> watch_file(const std::filesystem::path& path, FileChangeHandler on_change) override;
    // The fake's own clock, which only advance_clock moves.
    std::chrono::steady_clock::time_point now() const override;
    // Kept until advance_clock reaches its time.
    void run_later(std::chrono::milliseconds delay, std::function<void()> task) override;
    // Recorded as "watch_memory_pressure"; raise_memory_pressure() calls the handler.
    void watch_memory_pressure(MemoryPressureHandler handler) override;
    // Recorded as "session_state"; answers what set_session_state() gave, at first the default.
    SessionState session_state() override;
    // Answers what set_desktop_color_scheme() gave, at first none.
    ColorScheme desktop_color_scheme() override;
    // Recorded as "watch_color_scheme"; set_desktop_color_scheme() calls the handler.
    void watch_color_scheme(ColorSchemeHandler handler) override;
    // Recorded as "use_dark_scheme dark" or "use_dark_scheme light".
    void use_dark_scheme(bool dark) override;
    bool dark_scheme_in_use() const override;

    // Test set-up. A window made here also gets its own webview under the same label, as the
    // real backend's main window holds the shell page's webview.
    void add_window(std::string label, bool visible = true);
    // Resolves the configuration, data and autostart folders under `home` (they are not created).
    void set_home(const std::filesystem::path& home);
    void set_default_window_icon(std::optional<Icon> icon);
    void set_notification_permission(bool granted);
    // What the user picks at the next file chooser: a path, or none to cancel. Answers are
    // used in the order they were given.
    void answer_file_choice(std::optional<std::filesystem::path> answer);

    void set_shell_page_restarts(unsigned restarts);
    void set_session_state(SessionState state);
    // Makes a webview's page ask to stay (or no longer) when try_close asks it; an error when
    // there is no such webview.
    Result<> set_objects_to_unload(std::string_view label, bool objects);

    // Failure injection; see FailureSpec.
    void fail(std::string operation, std::string error, FailureSpec spec = {});
    void clear_failures();

    // Events the user or a page would cause.
    // A close request for a window: runs its close handler and, unless the handler prevents
    // it, closes the window and its child webviews. Answers whether the window closed; an
    // error when there is no such window.
    Result<bool> request_close(std::string_view window);
    // A navigation inside a webview: runs its navigation check (when it has one) and moves
    // the webview to the address when allowed. Answers whether the navigation took place.
    Result<bool> navigate(std::string_view webview, std::string_view url);
    // Something a child webview's page did: goes to the installed event handler, if any; an
    // error when there is no such webview, except for download events, which outlive it. A
    // PermissionRequested event leaves its request waiting for answer_permission (closing the
    // webview refuses it); a NotificationShown event may be delivered while the handler runs, as
    // the real backend allows.
    Result<> raise_webview_event(std::string_view label, const WebviewEvent& event);
    // Someone changed a watched file on disk (the test changes the file itself first): runs its
    // change handler as the desktop's file monitor would. An error when nothing watches it.
    Result<> file_changed(const std::filesystem::path& path);
    // The system warns of memory pressure: runs the handler of watch_memory_pressure. Answers
    // whether there was one.
    bool raise_memory_pressure(MemoryPressure level);
    // The desktop's colour-scheme preference changes: a change runs the handler of
    // watch_color_scheme (when there is one), the same value again does not, as on a desktop.
    void set_desktop_color_scheme(ColorScheme scheme);
    // The user picks a tray menu item; an error when no tray was built.
    Result<> choose_tray_item(std::string_view id);
    // Time passes: the clock moves on by `by`, and the tasks given to run_later that fall due
    // meanwhile run in the order of their times (those given at one time in the order given),
    // each with the clock at its own time.
    void advance_clock(std::chrono::milliseconds by);
    // Tasks given to run_later that have not run yet.
    std::size_t pending_tasks() const;

    // Observation.
    const FakeWindow* window(std::string_view label) const;
    const FakeWebview* webview(std::string_view label) const;
    std::vector<std::string> webview_labels() const; // in creation order
    const std::optional<TraySettings>& tray_settings() const;
    const std::vector<int>& exit_requests() const;
    const std::vector<std::string>& opened_urls() const;
    // The files being watched, in the order their watches began.
    std::vector<std::filesystem::path> watched_files() const;
    // Every event sent to the shell page, in order.
    const std::vector<ShellEvent>& shell_events() const;
    // Permission answers, in order, as "svc_a 7 allow"; a request refused because its webview
    // closed reads "svc_a 7 deny (closed)".
    const std::vector<std::string>& permission_answers() const;
    // Requests still waiting for an answer, as "svc_a 7".
    std::vector<std::string> pending_permissions() const;
    // Notifications the host delivered to the desktop, in order.
    const std::vector<FakeNotification>& notifications() const;

    // Every call in order, one line each.
    const std::vector<std::string>& calls() const;
    // The recorded lines that start with `prefix` (for example "webviews.hide").
    std::vector<std::string> calls_of(std::string_view prefix) const;
    void clear_calls();

private:
    class FakeWindows;
    class FakeWebviews;
    class FakeTray;
    class FakePaths;
    struct State;

    std::unique_ptr<State> m_state;
    std::unique_ptr<FakeWindows> m_windows;
    std::unique_ptr<FakeWebviews> m_webviews;
    std::unique_ptr<FakeTray> m_tray;
    std::unique_ptr<FakePaths> m_paths;
};

} // namespace corvane::platform
