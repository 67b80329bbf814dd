/*
 * Simulates a desktop in memory for tests. The window, webview, tray and path objects share one
 * State with the platform itself, so a change made through one is seen by the others. An operation
 * that the program calls and that can fail first goes through State::enter, which logs it and may
 * answer an injected failure, and only then looks up its target and changes it. Tests play the
 * user, the page or the desktop through methods that run the stored handlers synchronously, and
 * afterwards read the state and the call log. Time moves only when advance_clock() is called.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::platform {

namespace {

std::string number_text(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc {})
        return "?";
    return std::string(buffer, end);
}

std::string in_quotes(std::string_view label) { return "'" + std::string(label) + "'"; }

// Only an address is quoted, which keeps the mode none apart from an address that happens to read
// "none".
std::string proxy_text(const ProxySettings& proxy)
{
    switch (proxy.mode) {
    case ProxySettings::Mode::system:
        return "system";
    case ProxySettings::Mode::none:
        return "none";
    case ProxySettings::Mode::address:
        break;
    }
    return in_quotes(proxy.address);
}

} // namespace

// The one copy of everything the fake remembers. The interface objects hold plain references to
// it, so it must outlive them and stay at the same address.
struct FakePlatform::State {
    // An injected failure. The operation must equal the logged name exactly, and the counters in
    // spec are used up in place as matching calls arrive.
    struct Rule {
        std::string operation;
        std::string error;
        FailureSpec spec;
    };

    std::vector<FakeWindow> windows;
    std::vector<FakeWebview> webviews;
    std::optional<TraySettings> tray;
    std::optional<std::filesystem::path> home;
    std::optional<Icon> icon;
    bool notifications_granted = false;
    std::vector<int> exits;
    std::vector<std::string> opened;
    // Filled by DownloadFinished events; open_download() accepts only numbers found here.
    std::vector<std::uint64_t> finished_downloads;
    unsigned shell_page_restarts = 0;
    std::vector<ShellEvent> shell_events;
    // A queue: choose_file() takes from the front. An entry without a path is an answer as well.
    std::vector<std::optional<std::filesystem::path>> file_answers;
    // Waiting permission requests by webview label and request id.
    std::vector<std::pair<std::string, std::uint32_t>> pending_permissions;
    // Lines such as "side 3 allow", in the order the answers were given. Requests refused because
    // their webview closed end in "deny (closed)".
    std::vector<std::string> permission_answers;
    // The notification whose NotificationShown event is being handled, by label and id.
    std::optional<std::pair<std::string, std::uint32_t>> showing;
    std::vector<FakeNotification> notifications;
    WebviewEventHandler on_webview_event;
    // Holds at most one handler per path, since watch_file() replaces an existing one.
    std::vector<std::pair<std::filesystem::path, FileChangeHandler>> file_watches;
    MemoryPressureHandler on_memory_pressure;
    SessionState session;
    ColorScheme desktop_scheme = ColorScheme::none;
    ColorSchemeHandler on_color_scheme;
    bool dark_scheme = false;
    // Tried in the order they were added.
    std::vector<Rule> rules;
    std::vector<std::string> calls;
    // The fake clock, and the tasks waiting for it, with the order they were given in.
    std::chrono::steady_clock::time_point clock {};
    struct Later {
        std::chrono::steady_clock::time_point at;
        std::uint64_t order = 0;
        std::function<void()> task;
    };
    std::vector<Later> later;
    // Numbers the tasks, so that two tasks due at the same time run in the order they were given.
    std::uint64_t next_later = 0;

    // Records the call and answers the injected failure that hits it, if any.
    Result<> enter(std::string operation, std::optional<std::string_view> label = {}, std::string detail = {})
    {
        std::string line = operation;
        if (label)
            line += " " + std::string(*label);
        if (!detail.empty())
            line += " " + detail;
        // Logged before the rules are tried, so a call that is made to fail still shows up in the
        // log.
        calls.push_back(std::move(line));

        // The first rule that applies decides the outcome. A rule that is still skipping counts
        // this call and lets the later rules have their turn, so several rules for one operation
        // can count the same call.
        for (auto& rule : rules) {
            if (rule.operation != operation)
                continue;
            // A rule with a label hits only calls carrying that label. A call without one, such as
            // open_url, can be hit only by a rule that has no label either.
            if (rule.spec.label && (!label || *rule.spec.label != *label))
                continue;
            // With skip 2 and times 1, the first two matching calls pass, the third fails and the
            // fourth passes again.
            if (rule.spec.skip > 0) {
                --rule.spec.skip;
                continue;
            }
            // Without a count the rule fails every call that reaches it until clear_failures(). A
            // used-up rule stays in the list and is passed over.
            if (rule.spec.times) {
                if (*rule.spec.times <= 0)
                    continue;
                --*rule.spec.times;
            }
            // The namespace must be spelled out, because inside this class plain fail would find
            // the member FakePlatform::fail, which adds a rule.
            return corvane::fail(rule.error);
        }
        return {};
    }

    // The pointer leads into the vector, so it holds only until a window is added or removed. Code
    // that runs a handler in between must look the window up again.
    FakeWindow* find_window(std::string_view label)
    {
        auto it = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.label == label; });
        return it == windows.end() ? nullptr : &*it;
    }

    // The same limit applies here: adding or closing a webview can move the others.
    FakeWebview* find_webview(std::string_view label)
    {
        auto it = std::find_if(webviews.begin(), webviews.end(), [&](auto& w) { return w.label == label; });
        return it == webviews.end() ? nullptr : &*it;
    }

    // Turns a missing window into the error that callers pass on, so the window operations share
    // one wording.
    Result<FakeWindow*> existing_window(std::string_view label)
    {
        if (auto* found = find_window(label))
            return found;
        return corvane::fail("no window labelled " + in_quotes(label));
    }

    Result<FakeWebview*> existing_webview(std::string_view label)
    {
        if (auto* found = find_webview(label))
            return found;
        return corvane::fail("no webview labelled " + in_quotes(label));
    }
};

class FakePlatform::FakeWindows final : public Windows {
public:
    explicit FakeWindows(State& state)
        : m_state(state)
    {
    }

    // Writes to the log directly instead of going through enter(): a bool leaves no room for an
    // error, so failure rules have no effect on this call.
    bool exists(std::string_view label) const override
    {
        m_state.calls.push_back("windows.exists " + std::string(label));
        return m_state.find_window(label);
    }

    Result<bool> is_visible(std::string_view label) const override
    {
        // An injected failure comes before the lookup, so it can be raised even for a label that
        // has no window.
        if (auto entered = m_state.enter("windows.is_visible", label); !entered)
            return std::unexpected(entered.error());
        auto window = m_state.existing_window(label);
        if (!window)
            return std::unexpected(window.error());
        return (*window)->visible;
    }

    Result<> show(std::string_view label) override
    {
        return act("windows.show", label, [](FakeWindow& window) { window.visible = true; });
    }

    Result<> hide(std::string_view label) override
    {
        // A hidden window cannot keep the focus, and no other window receives it in its place.
        return act("windows.hide", label, [](FakeWindow& window) {
            window.visible = false;
            window.focused = false;
        });
    }

    Result<> focus(std::string_view label) override
    {
        if (auto entered = m_state.enter("windows.focus", label); !entered)
            return entered;
        auto window = m_state.existing_window(label);
        if (!window)
            return std::unexpected(window.error());
        // Like a window manager, give the focus only to a window that is shown.
        if (!(*window)->visible)
            return {};
        // Clearing every window first, this one included, keeps at most one focused.
        for (auto& other : m_state.windows)
            other.focused = false;
        (*window)->focused = true;
        return {};
    }

    Result<> set_close_handler(std::string_view label, CloseHandler handler) override
    {
        // Capturing by reference is fine because the change runs before act() returns. The handler
        // is moved only once the window was found, and it replaces an earlier one.
        return act(
            "windows.set_close_handler", label, [&](FakeWindow& window) { window.close_handler = std::move(handler); });
    }

    Result<> set_badge(std::string_view label, std::optional<std::int64_t> count) override
    {
        // Does not use act(), since the count belongs in the log line: "windows.set_badge main 5",
        // or "windows.set_badge main none" when the badge is removed.
        if (auto entered = m_state.enter("windows.set_badge", label, count ? std::to_string(*count) : "none"); !entered)
            return entered;
        auto window = m_state.existing_window(label);
        if (!window)
            return std::unexpected(window.error());
        (*window)->badge = count;
        return {};
    }

private:
    // The common path of the simple window operations: log and try the failure rules, find the
    // window, then apply the change. On an error the change is not run, so the state stays as it
    // was.
    template <typename Change> Result<> act(const char* operation, std::string_view label, Change&& change)
    {
        if (auto entered = m_state.enter(operation, label); !entered)
            return entered;
        auto window = m_state.existing_window(label);
        if (!window)
            return std::unexpected(window.error());
        change(**window);
        return {};
    }

    State& m_state;
};

class FakePlatform::FakeWebviews final : public Webviews {
public:
    explicit FakeWebviews(State& state)
        : m_state(state)
    {
    }

    bool exists(std::string_view label) const override
    {
        m_state.calls.push_back("webviews.exists " + std::string(label));
        return m_state.find_webview(label);
    }

    // The labels come in creation order, with the pages of the windows themselves among them.
    std::vector<std::string> labels() const override
    {
        m_state.calls.push_back("webviews.labels");
        std::vector<std::string> labels;
        for (auto& webview : m_state.webviews)
            labels.push_back(webview.label);
        return labels;
    }

    Result<> add_child(const ChildWebview& settings) override
    {
        if (auto entered = m_state.enter("webviews.add_child", settings.label); !entered)
            return entered;
        // A window's own page is in this list too, so a child cannot take the label of a window
        // that has one.
        if (m_state.find_webview(settings.label))
            return corvane::fail("a webview labelled " + in_quotes(settings.label) + " already exists");
        if (!m_state.find_window(settings.parent))
            return corvane::fail("no window labelled " + in_quotes(settings.parent));
        m_state.webviews.push_back(FakeWebview { settings });
        return {};
    }

    Result<> set_position(std::string_view label, LogicalPosition position) override
    {
        // The position becomes part of the log line: x 10 and y 20.5 for "side" give
        // "webviews.set_position side 10,20.5".
        return act("webviews.set_position", label, number_text(position.x) + "," + number_text(position.y),
            [&](FakeWebview& webview) { webview.position = position; });
    }

    Result<> set_size(std::string_view label, LogicalSize size) override
    {
        // Sizes are joined with an "x", as in "800x600".
        return act("webviews.set_size", label, number_text(size.width) + "x" + number_text(size.height),
            [&](FakeWebview& webview) { webview.size = size; });
    }

    Result<> show(std::string_view label) override
    {
        return act("webviews.show", label, {}, [](FakeWebview& webview) { webview.visible = true; });
    }

    Result<> hide(std::string_view label) override
    {
        return act("webviews.hide", label, {}, [](FakeWebview& webview) {
            webview.visible = false;
            webview.focused = false;
        });
    }

    Result<> focus(std::string_view label) override
    {
        // At most one webview holds the focus, across all windows. Unlike the focus of a window,
        // this one is given to a hidden webview too, and the focus of the windows is left alone.
        return act("webviews.focus", label, {}, [&](FakeWebview& webview) {
            for (auto& other : m_state.webviews)
                other.focused = false;
            webview.focused = true;
        });
    }

    Result<> close(std::string_view label) override
    {
        if (auto entered = m_state.enter("webviews.close", label); !entered)
            return entered;
        // Searches for an iterator rather than using existing_webview(), because erasing needs
        // one.
        auto it = std::find_if(
            m_state.webviews.begin(), m_state.webviews.end(), [&](auto& webview) { return webview.label == label; });
        if (it == m_state.webviews.end())
            return corvane::fail("no webview labelled " + in_quotes(label));
        m_state.webviews.erase(it);
        // As the real backend does: what the page still waited for is refused.
        auto& pending = m_state.pending_permissions;
        // The refusals are recorded in the order the requests came, and before the entries are
        // erased, because the lines are built from them.
        for (auto& [owner, id] : pending) {
            if (owner == label)
                m_state.permission_answers.push_back(owner + " " + std::to_string(id) + " deny (closed)");
        }
        std::erase_if(pending, [&](auto& request) { return request.first == label; });
        // Its notifications go with it: a click on one of them reaches nothing, even when a new
        // webview takes the label. The list of what was delivered stays for the tests to read.
        for (auto& notification : m_state.notifications) {
            if (notification.label == label)
                notification.gone = true;
        }
        // If the page is closed while its notification is being handled, a later
        // deliver_notification() for it must fail.
        if (m_state.showing && m_state.showing->first == label)
            m_state.showing.reset();
        return {};
    }

    Result<CloseOutcome> try_close(std::string_view label) override
    {
        if (auto entered = m_state.enter("webviews.try_close", label); !entered)
            return std::unexpected(entered.error());
        auto webview = m_state.existing_webview(label);
        if (!webview)
            return std::unexpected(webview.error());
        // A page that objects is a normal outcome, not an error: the webview stays open and the
        // caller learns it from the result.
        if ((*webview)->objects_to_unload)
            return CloseOutcome::kept;
        // A page that lets itself be closed is closed as close() does, recorded after this call.
        if (auto closed = close(label); !closed)
            return std::unexpected(closed.error());
        return CloseOutcome::closed;
    }

    Result<> act(std::string_view label, const PageAction& action) override
    {
        // The text serves twice: as the detail in the call log, and as the entry in the webview's
        // list of actions. Zooming to 1.5 gives "zoom 1.5". The last branch reads text and
        // backwards, so an action type without these members would fail to compile there and needs
        // a branch of its own.
        std::string line = std::visit(
            [](const auto& what) -> std::string {
                using Kind = std::remove_cvref_t<decltype(what)>;
                if constexpr (std::is_same_v<Kind, Reload>)
                    return "reload";
                else if constexpr (std::is_same_v<Kind, GoBack>)
                    return "back";
                else if constexpr (std::is_same_v<Kind, GoForward>)
                    return "forward";
                else if constexpr (std::is_same_v<Kind, SetZoom>)
                    return "zoom " + number_text(what.zoom);
                else if constexpr (std::is_same_v<Kind, SetUserAgent>)
                    return "user_agent " + in_quotes(what.user_agent);
                else if constexpr (std::is_same_v<Kind, SetProxy>)
                    return "proxy " + proxy_text(what.proxy);
                else
                    return "find " + in_quotes(what.text) + (what.backwards ? " backwards" : "");
            },
            action);
        // Logged before the webview is looked up, so refused actions can be seen in the log as
        // well.
        if (auto entered = m_state.enter("webviews.act", label, line); !entered)
            return entered;
        auto webview = m_state.existing_webview(label);
        if (!webview)
            return std::unexpected(webview.error());
        // The shell page's own webview is the one that lies over no other window.
        if ((*webview)->parent == (*webview)->label)
            return corvane::fail("the shell page's webview " + in_quotes(label) + " takes no page actions");
        // Zoom, user agent and proxy are lasting settings, so the latest value overwrites the one
        // before. Reload, back, forward and find leave no setting behind and are collected in
        // order instead; none of them changes the url or the history.
        if (const auto* zoom = std::get_if<SetZoom>(&action))
            (*webview)->preferences.zoom = zoom->zoom;
        else if (const auto* agent = std::get_if<SetUserAgent>(&action))
            (*webview)->preferences.user_agent = agent->user_agent;
        else if (const auto* proxy = std::get_if<SetProxy>(&action))
            (*webview)->preferences.proxy = proxy->proxy;
        else
            (*webview)->actions.push_back(line);
        return {};
    }

    void set_event_handler(WebviewEventHandler handler) override
    {
        m_state.calls.push_back("webviews.set_event_handler");
        // There is one handler for all webviews. A new one replaces it, and an empty one makes
        // raise_webview_event() call nobody.
        m_state.on_webview_event = std::move(handler);
    }

    Result<> answer_permission(std::string_view label, std::uint32_t request_id, PermissionAnswer answer) override
    {
        const char* word = answer == PermissionAnswer::allow ? "allow" : "deny";
        if (auto entered = m_state.enter("webviews.answer_permission", label, std::to_string(request_id) + " " + word);
            !entered)
            return entered;
        auto& pending = m_state.pending_permissions;
        // Label and number must both match, since two webviews may use the same request number.
        auto it = std::find(pending.begin(), pending.end(), std::pair { std::string(label), request_id });
        if (it == pending.end())
            return corvane::fail(
                "no permission request " + std::to_string(request_id) + " waits in " + in_quotes(label));
        // Each waiting request takes one answer; answering it again reports that nothing waits.
        pending.erase(it);
        m_state.permission_answers.push_back(std::string(label) + " " + std::to_string(request_id) + " " + word);
        return {};
    }

    Result<> deliver_notification(
        std::string_view label, std::uint32_t notification_id, const DesktopNotification& notification) override
    {
        if (auto entered = m_state.enter("webviews.deliver_notification", label, std::to_string(notification_id));
            !entered)
            return entered;
        // Passes only while raise_webview_event() is running the handler for exactly this
        // notification. Called earlier or later, or with another number, it fails.
        if (!m_state.showing || m_state.showing->first != label || m_state.showing->second != notification_id)
            return corvane::fail(
                "notification " + std::to_string(notification_id) + " of " + in_quotes(label) + " is not being shown");
        // As the real backend: a notification goes to the desktop once.
        m_state.showing.reset();
        m_state.notifications.push_back({ std::string(label), notification_id, notification, false, false });
        return {};
    }

    Result<> click_notification(std::string_view label, std::uint32_t notification_id) override
    {
        if (auto entered = m_state.enter("webviews.click_notification", label, std::to_string(notification_id));
            !entered)
            return entered;
        // Checked on its own so that a missing webview gives a different error from a missing
        // notification.
        if (!m_state.find_webview(label))
            return corvane::fail("no webview labelled " + in_quotes(label));
        for (auto& notification : m_state.notifications) {
            // When a label and number were delivered more than once, the first one not gone is
            // marked. The click is only recorded; no event is raised from here.
            if (notification.label == label && notification.notification_id == notification_id && !notification.gone) {
                notification.clicked = true;
                return {};
            }
        }
        return corvane::fail("no notification " + std::to_string(notification_id) + " of " + in_quotes(label));
    }

private:
    // The webview counterpart of the window helper, with a detail for the log line. An empty
    // detail adds nothing, not even a space.
    template <typename Change>
    Result<> act(const char* operation, std::string_view label, std::string detail, Change&& change)
    {
        if (auto entered = m_state.enter(operation, label, std::move(detail)); !entered)
            return entered;
        auto webview = m_state.existing_webview(label);
        if (!webview)
            return std::unexpected(webview.error());
        change(**webview);
        return {};
    }

    State& m_state;
};

class FakePlatform::FakeTray final : public Tray {
public:
    explicit FakeTray(State& state)
        : m_state(state)
    {
    }

    Result<> build(const TraySettings& settings) override
    {
        if (auto entered = m_state.enter("tray.build", settings.id); !entered)
            return entered;
        // Only one tray icon can exist, and nothing here removes it again. A build that failed
        // through a rule leaves none behind, so it can be tried again.
        if (m_state.tray)
            return corvane::fail("a tray icon was already built");
        m_state.tray = settings;
        return {};
    }

    Result<> set_checked(std::string_view item_id, bool checked) override
    {
        // The item's id stands where other calls have a label, so a failure rule can pick out a
        // single menu item.
        if (auto entered = m_state.enter("tray.set_checked", item_id, checked ? "on" : "off"); !entered)
            return entered;
        if (!m_state.tray)
            return corvane::fail("no tray icon was built");
        for (auto& item : m_state.tray->menu) {
            if (item.id == item_id && item.checked) {
                item.checked = checked;
                return {};
            }
        }
        return corvane::fail("no check item " + in_quotes(item_id) + " in the tray menu");
    }

private:
    State& m_state;
};

class FakePlatform::FakePaths final : public base::PathResolver {
public:
    explicit FakePaths(State& state)
        : m_state(state)
    {
    }

    // With the home /h this answers /h/config/app.corvane.Corvane.
    Result<std::filesystem::path> app_config_dir() const override { return resolve("paths.app_config_dir", "config"); }

    Result<std::filesystem::path> app_data_dir() const override { return resolve("paths.app_data_dir", "data"); }

    Result<std::filesystem::path> autostart_dir() const override
    {
        if (auto entered = m_state.enter("paths.autostart_dir"); !entered)
            return std::unexpected(entered.error());
        if (!m_state.home)
            return corvane::fail("no home directory is known");
        // Lies beside the application's own folder in "config", not inside it.
        return *m_state.home / "config" / "autostart";
    }

private:
    // Only composes the path; no directory is created, so a caller that needs it must create it.
    Result<std::filesystem::path> resolve(const char* operation, const char* kind) const
    {
        if (auto entered = m_state.enter(operation); !entered)
            return std::unexpected(entered.error());
        // No home is known until set_home() was called, which lets a test see how the program
        // copes without one.
        if (!m_state.home)
            return corvane::fail("no home directory is known");
        return *m_state.home / kind / "app.corvane.Corvane";
    }

    State& m_state;
};

// The other members are given a reference to *m_state, so m_state has to be declared before them
// in the class: members are initialised in declaration order, whatever order is written here.
FakePlatform::FakePlatform()
    : m_state(std::make_unique<State>())
    , m_windows(std::make_unique<FakeWindows>(*m_state))
    , m_webviews(std::make_unique<FakeWebviews>(*m_state))
    , m_tray(std::make_unique<FakeTray>(*m_state))
    , m_paths(std::make_unique<FakePaths>(*m_state))
{
}

// Defined here, where State and the nested classes are complete, because the unique pointers need
// that to delete them.
FakePlatform::~FakePlatform() = default;

Windows& FakePlatform::windows() { return *m_windows; }

Webviews& FakePlatform::webviews() { return *m_webviews; }

Tray& FakePlatform::tray() { return *m_tray; }

const base::PathResolver& FakePlatform::paths() const { return *m_paths; }

std::optional<Icon> FakePlatform::default_window_icon() const
{
    m_state->calls.push_back("default_window_icon");
    return m_state->icon;
}

void FakePlatform::request_exit(int code)
{
    m_state->calls.push_back("request_exit " + std::to_string(code));
    // Only recorded: nothing stops. FakeBackend::run() without a loop later turns the first code
    // into the exit code.
    m_state->exits.push_back(code);
}

Result<> FakePlatform::open_url(std::string_view url)
{
    if (auto entered = m_state->enter("open_url", std::nullopt, std::string(url)); !entered)
        return entered;
    // Reached only without an injected failure, so this list holds the addresses that were really
    // opened, while the log holds the attempts as well.
    m_state->opened.emplace_back(url);
    return {};
}

bool FakePlatform::notification_permission_granted() const
{
    m_state->calls.push_back("notification_permission_granted");
    return m_state->notifications_granted;
}

Result<> FakePlatform::open_download(std::uint64_t download, DownloadPlace place)
{
    if (auto entered = m_state->enter("open_download", std::nullopt,
            std::to_string(download) + (place == DownloadPlace::file ? " file" : " folder"));
        !entered)
        return entered;
    auto& finished = m_state->finished_downloads;
    // The number must have come with a DownloadFinished event. Whether the file or its folder was
    // asked for shows only in the log line.
    if (std::find(finished.begin(), finished.end(), download) == finished.end())
        return corvane::fail("no finished download " + std::to_string(download));
    return {};
}

unsigned FakePlatform::shell_page_restarts() const { return m_state->shell_page_restarts; }

void FakePlatform::set_shell_page_restarts(unsigned restarts) { m_state->shell_page_restarts = restarts; }

Result<> FakePlatform::emit_to_shell(std::string_view event, std::string_view payload_json)
{
    // The log names just the event; the payload is kept in shell_events.
    if (auto entered = m_state->enter("emit_to_shell", std::nullopt, std::string(event)); !entered)
        return entered;
    m_state->shell_events.push_back({ std::string(event), std::string(payload_json) });
    return {};
}

Result<std::optional<std::filesystem::path>> FakePlatform::choose_file(const FileChoice& choice)
{
    bool open = choice.purpose == FileChoice::Purpose::open;
    // An open dialog is logged with its title and a save dialog with the suggested name.
    if (auto entered = m_state->enter("choose_file", std::nullopt,
            std::string(open ? "open " : "save ") + (open ? choice.title : choice.suggested_name));
        !entered)
        return std::unexpected(entered.error());
    auto& answers = m_state->file_answers;
    // With no answer prepared the call still succeeds, with no path in the result.
    if (answers.empty())
        return std::optional<std::filesystem::path> {};
    auto answer = answers.front();
    // Each call uses up one answer, in the order they were given. A call stopped by an injected
    // failure leaves the queue untouched.
    answers.erase(answers.begin());
    return answer;
}

Result<> FakePlatform::remove_service_cache(const std::filesystem::path& data_directory)
{
    // Deletes nothing. Only the last part of the path is logged, so the line does not depend on
    // where the directory lies; a path ending in a slash has an empty last part and adds no
    // detail.
    return m_state->enter("remove_service_cache", std::nullopt, data_directory.filename().string());
}

void FakePlatform::answer_file_choice(std::optional<std::filesystem::path> answer)
{
    m_state->file_answers.push_back(std::move(answer));
}

Result<> FakePlatform::watch_file(const std::filesystem::path& path, FileChangeHandler on_change)
{
    if (auto entered = m_state->enter("watch_file", std::nullopt, path.string()); !entered)
        return entered;
    // A path that is already watched keeps its place and gets the new handler. Paths are compared
    // as written, without asking the file system, so two spellings of one file count as two.
    for (auto& [watched, handler] : m_state->file_watches) {
        if (watched == path) {
            handler = std::move(on_change);
            return {};
        }
    }
    m_state->file_watches.emplace_back(path, std::move(on_change));
    return {};
}

std::chrono::steady_clock::time_point FakePlatform::now() const { return m_state->clock; }

void FakePlatform::run_later(std::chrono::milliseconds delay, std::function<void()> task)
{
    // The due time is counted from the fake clock. Even a task with no delay waits for the next
    // advance_clock().
    m_state->later.push_back({ m_state->clock + delay, m_state->next_later++, std::move(task) });
}

// Runs the tasks that fall due, in order of time. With the clock at 0, tasks at 10 and 30 and an
// advance by 20, the first runs while now() answers 10, the second stays, and the clock ends at
// 20.
void FakePlatform::advance_clock(std::chrono::milliseconds by)
{
    auto until = m_state->clock + by;
    for (;;) {
        auto& later = m_state->later;
        // Searched afresh in each round, because the task that just ran may have added one that is
        // due sooner than the rest.
        auto next = std::min_element(later.begin(), later.end(), [](const State::Later& a, const State::Later& b) {
            return std::tie(a.at, a.order) < std::tie(b.at, b.order);
        });
        if (next == later.end() || next->at > until)
            break;
        // Moves to the moment the task was due, but never backwards, as would happen for a task
        // given with a negative delay.
        m_state->clock = std::max(m_state->clock, next->at);
        // Taken out and erased before it runs: the task may call run_later(), which can move the
        // whole list, and it must not be found again.
        auto task = std::move(next->task);
        later.erase(next);
        // A task may give new ones; they are looked at in the next round.
        task();
    }
    m_state->clock = until;
}

std::size_t FakePlatform::pending_tasks() const { return m_state->later.size(); }
void FakePlatform::watch_memory_pressure(MemoryPressureHandler handler)
{
    m_state->calls.push_back("watch_memory_pressure");
    m_state->on_memory_pressure = std::move(handler);
}

SessionState FakePlatform::session_state()
{
    m_state->calls.push_back("session_state");
    return m_state->session;
}

// Only changes what session_state() answers next; no handler is told.
void FakePlatform::set_session_state(SessionState state) { m_state->session = state; }

// Leaves no line in the call log.
ColorScheme FakePlatform::desktop_color_scheme() { return m_state->desktop_scheme; }

void FakePlatform::watch_color_scheme(ColorSchemeHandler handler)
{
    m_state->calls.push_back("watch_color_scheme");
    m_state->on_color_scheme = std::move(handler);
}

void FakePlatform::use_dark_scheme(bool dark)
{
    m_state->calls.push_back(dark ? "use_dark_scheme dark" : "use_dark_scheme light");
    m_state->dark_scheme = dark;
}

bool FakePlatform::dark_scheme_in_use() const { return m_state->dark_scheme; }

void FakePlatform::set_desktop_color_scheme(ColorScheme scheme)
{
    // Setting the scheme that is already in use tells the handler nothing.
    if (scheme == m_state->desktop_scheme)
        return;
    // Stored before the handler runs, so a handler that asks for the scheme gets the new one.
    m_state->desktop_scheme = scheme;
    if (m_state->on_color_scheme) {
        // Runs a copy, because the handler may call watch_color_scheme() and so replace the stored
        // function in the middle of its own call.
        auto handler = m_state->on_color_scheme;
        handler(scheme);
    }
}

Result<> FakePlatform::set_objects_to_unload(std::string_view label, bool objects)
{
    auto* webview = m_state->find_webview(label);
    if (!webview)
        return corvane::fail("no webview labelled " + in_quotes(label));
    // Read only by try_close(); a plain close() goes ahead regardless.
    webview->objects_to_unload = objects;
    return {};
}

// Answers whether anyone was listening. The level itself is not remembered.
bool FakePlatform::raise_memory_pressure(MemoryPressure level)
{
    if (!m_state->on_memory_pressure)
        return false;
    auto handler = m_state->on_memory_pressure;
    handler(level);
    return true;
}

void FakePlatform::add_window(std::string label, bool visible)
{
    ChildWebview page;
    page.label = label;
    // A webview whose parent is its own label marks the page of the window itself. Page actions
    // are refused by this test, and request_close() removes the page together with the children.
    page.parent = label;
    m_state->webviews.push_back(FakeWebview { std::move(page) });

    FakeWindow window;
    window.label = std::move(label);
    window.visible = visible;
    m_state->windows.push_back(std::move(window));
}

void FakePlatform::set_home(const std::filesystem::path& home) { m_state->home = home; }

void FakePlatform::set_default_window_icon(std::optional<Icon> icon) { m_state->icon = std::move(icon); }

void FakePlatform::set_notification_permission(bool granted) { m_state->notifications_granted = granted; }

// The operation is the name as the log shows it, for example "webviews.close". Rules add up rather
// than replace each other, and calls that only write to the log, such as "windows.exists", do not
// consult them.
void FakePlatform::fail(std::string operation, std::string error, FailureSpec spec)
{
    m_state->rules.push_back({ std::move(operation), std::move(error), std::move(spec) });
}

void FakePlatform::clear_failures() { m_state->rules.clear(); }

// Plays the user closing a window. The answer is true when it closed and false when its handler
// prevented that; without a handler it closes at once.
Result<bool> FakePlatform::request_close(std::string_view label)
{
    auto* window = m_state->find_window(label);
    if (!window)
        return corvane::fail("no window labelled " + in_quotes(label));
    CloseRequest request;
    // The window pointer is not used again after the handler has run, since the handler may have
    // added or removed windows.
    if (window->close_handler) {
        // Copy the handler: it may change the window list while it runs.
        auto handler = window->close_handler;
        handler(request);
    }
    if (request.prevented())
        return false;
    // Copied because the label may be a view of the closing window's own string, which goes away
    // with it.
    std::string closing(label);
    // Matching on the parent takes the children and the window's own page in one step.
    std::erase_if(m_state->webviews, [&](auto& webview) { return webview.parent == closing; });
    std::erase_if(m_state->windows, [&](auto& w) { return w.label == closing; });
    return true;
}

// Plays a page moving to an address. False means the check refused it or the webview disappeared
// meanwhile; an error means there was no such webview to begin with.
Result<bool> FakePlatform::navigate(std::string_view label, std::string_view url)
{
    auto* webview = m_state->find_webview(label);
    if (!webview)
        return corvane::fail("no webview labelled " + in_quotes(label));
    if (webview->navigation_check) {
        // A copy, since the check may close the webview that owns it.
        auto check = webview->navigation_check;
        if (!check(url))
            return false;
        // Looked up again because the check may have added or closed webviews, which makes the old
        // pointer invalid.
        webview = m_state->find_webview(label);
        if (!webview)
            return false;
    }
    webview->url = std::string(url);
    // Grows with each accepted address, while url holds just the latest. Refused ones are in
    // neither.
    webview->history.emplace_back(url);
    return true;
}

Result<> FakePlatform::raise_webview_event(std::string_view label, const WebviewEvent& event)
{
    // A download goes on after its webview was closed, and its events still name the webview.
    bool download = std::holds_alternative<DownloadStarted>(event) || std::holds_alternative<DownloadProgress>(event)
        || std::holds_alternative<DownloadFinished>(event) || std::holds_alternative<DownloadFailed>(event);
    if (!download && !m_state->find_webview(label))
        return corvane::fail("no webview labelled " + in_quotes(label));
    // Recorded before the handler runs, so the handler can already open the finished download.
    if (auto* finished = std::get_if<DownloadFinished>(&event))
        m_state->finished_downloads.push_back(finished->download);
    // Likewise in place before the handler, which may answer the request straight away.
    if (const auto* request = std::get_if<PermissionRequested>(&event))
        m_state->pending_permissions.emplace_back(std::string(label), request->request_id);
    const auto* shown = std::get_if<NotificationShown>(&event);
    // Set only for the length of the handler call; this is the window in which
    // deliver_notification() succeeds.
    if (shown)
        m_state->showing = std::pair { std::string(label), shown->notification_id };
    // The handler is copied out first, so it can install another one while it runs.
    if (auto handler = m_state->on_webview_event)
        handler(label, event);
    // Covers a handler that did not deliver the notification: from here on it is too late.
    if (shown)
        m_state->showing.reset();
    return {};
}

Result<> FakePlatform::file_changed(const std::filesystem::path& path)
{
    // Acts as if the file had changed; the disk is not touched or read.
    for (auto& [watched, handler] : m_state->file_watches) {
        if (watched == path) {
            // A copy: the handler may watch the file again, replacing itself.
            auto run = handler;
            run();
            // Leaves the loop at once, because the handler may have changed the list being walked.
            return {};
        }
    }
    return corvane::fail("nothing watches " + in_quotes(path.string()));
}

Result<> FakePlatform::choose_tray_item(std::string_view id)
{
    if (!m_state->tray)
        return corvane::fail("no tray icon was built");
    // The id is passed on without checking it against the menu. With no handler set the choice has
    // no effect and still counts as a success.
    if (auto handler = m_state->tray->on_menu)
        handler(id);
    return {};
}

// The pointer is null when there is no such window and holds only until the list of windows
// changes, so look it up again after each step. Reading through it is not logged.
const FakeWindow* FakePlatform::window(std::string_view label) const { return m_state->find_window(label); }

const FakeWebview* FakePlatform::webview(std::string_view label) const { return m_state->find_webview(label); }

// The same list as Webviews::labels(), but without a log line, so a test can look without
// disturbing what it checks.
std::vector<std::string> FakePlatform::webview_labels() const
{
    std::vector<std::string> labels;
    for (auto& webview : m_state->webviews)
        labels.push_back(webview.label);
    return labels;
}

const std::optional<TraySettings>& FakePlatform::tray_settings() const { return m_state->tray; }

const std::vector<int>& FakePlatform::exit_requests() const { return m_state->exits; }

const std::vector<std::string>& FakePlatform::opened_urls() const { return m_state->opened; }

std::vector<std::filesystem::path> FakePlatform::watched_files() const
{
    std::vector<std::filesystem::path> paths;
    for (const auto& watch : m_state->file_watches)
        paths.push_back(watch.first);
    return paths;
}

const std::vector<ShellEvent>& FakePlatform::shell_events() const { return m_state->shell_events; }

const std::vector<std::string>& FakePlatform::permission_answers() const { return m_state->permission_answers; }

// Gives "label id" for each waiting request, oldest first.
std::vector<std::string> FakePlatform::pending_permissions() const
{
    std::vector<std::string> pending;
    for (auto& [label, id] : m_state->pending_permissions)
        pending.push_back(label + " " + std::to_string(id));
    return pending;
}

const std::vector<FakeNotification>& FakePlatform::notifications() const { return m_state->notifications; }

const std::vector<std::string>& FakePlatform::calls() const { return m_state->calls; }

std::vector<std::string> FakePlatform::calls_of(std::string_view prefix) const
{
    std::vector<std::string> matching;
    for (auto& line : m_state->calls) {
        // The prefix must end at a word boundary: "windows.set_badge" and "windows.set_badge main"
        // both find "windows.set_badge main 5", but "windows.set" does not. The size test comes
        // first so that the index stays inside the line.
        if (line.starts_with(prefix) && (line.size() == prefix.size() || line[prefix.size()] == ' '))
            matching.push_back(line);
    }
    return matching;
}

// Empties only the log; failure rules, windows and the other records stay.
void FakePlatform::clear_calls() { m_state->calls.clear(); }

} // namespace corvane::platform
