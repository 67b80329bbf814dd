// The GTK backend under a real X server and session bus (run through with-desktop.sh): the
// platform contract, plus what only the real backend has: the command bridge, the shell page's
// navigation policy and the placement of service webviews on whole pixels.

#include "platform/gtk/engine_notify.h"
#include "platform/gtk/gtk_platform.h"
#include "tests/platform/platform_contract.h"
#include "tests/support/loopback_http.h"
#include "tests/support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using platform::gtk::GtkPlatform;

// Generous: the first web process of a run takes a few seconds to start on a loaded machine.
constexpr auto s_event_limit = 30s;

// Builds options for a main window whose pages come from memory, keyed by absolute path such as
// "/index.html". An empty map is allowed: each request then fails as not found, which is enough
// for tests that only need the window as a parent for service webviews.
platform::gtk::GtkPlatformOptions main_window_options(
    std::map<std::string, std::string> pages, platform::CallHandler on_call)
{
    platform::gtk::GtkPlatformOptions options;
    options.product_name = "Corvane";
    options.version = "0.1.0";
    options.identifier = "app.corvane.Corvane";
    options.window.label = "main";
    options.window.title = "Corvane";
    options.window.page = "index.html";
    options.window.inner_size = { 1180, 760 };
    options.window.min_inner_size = { 960, 620 };
    options.on_call = std::move(on_call);
    // The map is moved into the closure, which is called long after this function has returned; a
    // reference to the parameter would dangle by then.
    options.serve_asset = [pages = std::move(pages)](std::span<const platform::Asset>,
                              std::string_view path) -> Result<platform::gtk::ServedFile> {
        // A request for "/" is looked up as "/index.html"; other paths have to match a key
        // exactly. The view is copied into a string because this map's find takes its key type.
        auto found = pages.find(std::string(path == "/" ? "/index.html" : path));
        if (found == pages.end())
            return fail("not found: '" + std::string(path) + "'");
        return platform::gtk::ServedFile { "text/html; charset=utf-8", found->second, {} };
    };
    return options;
}

// Opens a real main window for each instance. Setup failures are thrown, since GoogleTest's fatal
// assertions return from the enclosing function and cannot be used in a constructor.
class GtkHarness final : public ContractHarness {
public:
    explicit GtkHarness(std::map<std::string, std::string> pages = {}, platform::CallHandler on_call = {})
    {
        // Has to come before the platform is created, as that builds GTK widgets. A failure here
        // usually means that no display is available, hence the hint in the message.
        if (auto opened = platform::gtk::init_toolkit(); !opened)
            throw std::runtime_error(opened.error() + " (run under tests/platform/with-desktop.sh)");
        auto created = GtkPlatform::create(nullptr, main_window_options(std::move(pages), std::move(on_call)));
        if (!created)
            throw std::runtime_error(created.error());
        m_platform = std::move(*created);
        // A GTK widget reports an allocation of 1 by 1 until its first layout, so a width above 1
        // shows that the window has been laid out and child webviews can be placed in it.
        platform::gtk::run_events_until(
            [this] {
                auto seen = m_platform->inspect("main");
                return seen && seen->allocated_width > 1;
            },
            s_event_limit);
    }

    ~GtkHarness() override
    {
        // Destroyed by hand so that events can still be run afterwards: teardown that GTK has put
        // off then finishes while the scratch directory and the server, which are destroyed after
        // this body, still exist.
        m_platform.reset();
        platform::gtk::run_pending_events();
    }

    platform::Platform& platform() override { return *m_platform; }
    GtkPlatform& gtk() { return *m_platform; }
    std::filesystem::path scratch() const override { return m_scratch.path(); }

    std::optional<WebviewObservation> observe(std::string_view label) override
    {
        auto seen = m_platform->inspect(label);
        if (!seen)
            return std::nullopt;
        return WebviewObservation { seen->visible, seen->uri, seen->position, seen->size };
    }

    void settle() override { platform::gtk::run_pending_events(); }

    // The platform call only says whether there was a window to ask. The outcome is read off after
    // events have run: a window that is gone gives true, one that still exists gives false, and an
    // unknown one gives an empty optional.
    std::optional<bool> request_close(std::string_view window) override
    {
        if (!m_platform->request_close(window))
            return std::nullopt;
        platform::gtk::run_pending_events();
        return !m_platform->windows().exists(window);
    }

    bool wait_until(const std::function<bool()>& done) override
    {
        return platform::gtk::run_events_until(done, s_event_limit);
    }

    // Service pages come from a server on loopback: the engine grants notifications, location
    // and the like to secure contexts only, which a local http page is.
    std::string start_url() const override { return m_server.url("/"); }

    void page_asks_for_location(std::string_view label) override
    {
        // Both callbacks are empty because the page's side of the answer does not matter; the
        // request itself is what should reach the host as an event.
        run_in_page(label, "navigator.geolocation.getCurrentPosition(() => {}, () => {});");
    }
    void page_notifies(std::string_view label, const std::string& title, const std::string& body) override
    {
        run_in_page(label, "new Notification(" + script_text(title) + ", { body: " + script_text(body) + " });");
    }
    // In a frame, as a page offers a file: the server answers it as an attachment.
    void page_downloads(std::string_view label, const std::string& name) override
    {
        // The path is relative to the page's origin, so the request goes to the loopback server:
        // the name "a.txt" is fetched as /download/a.txt. Loading it in a frame leaves the service
        // page itself where it is.
        run_in_page(label,
            "const frame = document.createElement('iframe'); frame.src = '/download/' + " + script_text(name)
                + "; document.body.append(frame);");
    }

private:
    // Static, so that it can be handed to the server as a plain function while the harness is
    // still being constructed; it depends on nothing but the path.
    static HttpResponse serve(const std::string& path)
    {
        const std::string download = "/download/";
        // With a start position of 0, rfind looks at the beginning only, which makes this a prefix
        // test. For "/download/a.txt" the remainder "a.txt" becomes both the offered file name and
        // part of the body.
        if (path.rfind(download, 0) == 0) {
            // The attachment disposition makes the engine download the answer instead of showing
            // it. The extra header text brings its own line ending.
            return { "application/octet-stream", "the file " + path.substr(download.size()) + "\n",
                "Content-Disposition: attachment; filename=\"" + path.substr(download.size()) + "\"\r\n" };
        }
        return { "text/html; charset=utf-8", "<!doctype html><title>page</title><p>a service page</p>", "" };
    }

    // Plain test texts only: letters, digits, spaces and dots.
    static std::string script_text(const std::string& text) { return "'" + text + "'"; }

    // Once the page has loaded, so that the script runs in it and not in the blank page before.
    void run_in_page(std::string_view label, const std::string& script)
    {
        bool loaded = platform::gtk::run_events_until(
            [&] {
                // Not loading is too weak a sign on its own, because the blank page before the
                // first navigation is not loading either; the address has to match too. This
                // therefore works only for webviews created with start_url().
                auto seen = m_platform->inspect(label);
                return seen && !seen->loading && seen->uri == start_url();
            },
            s_event_limit);
        // The fatal assertion ends this function, so the script is not run in a page that never
        // arrived.
        ASSERT_TRUE(loaded) << "the page of " << label << " did not load";
        auto ran = m_platform->run_service_script(label, script);
        ASSERT_TRUE(ran) << ran.error();
    }

    // Members are destroyed in reverse order, so the server and the scratch directory outlive the
    // platform and the pages that use them.
    LoopbackHttp m_server { &GtkHarness::serve };
    ScratchDir m_scratch;
    std::unique_ptr<GtkPlatform> m_platform;
};

// Passed as a factory because suites are registered before main runs; an instance made here would
// open a window at that point.
INSTANTIATE_TEST_SUITE_P(Gtk, PlatformContract,
    ::testing::Values(ContractBackend { "gtk", [] { return std::make_unique<GtkHarness>(); } }), contract_backend_name);

// Records every bridge call; "report" calls carry what the page saw back to the test.
struct BridgeRecorder {
    // Holds reports as well as ordinary calls, in order of arrival, so its size counts both.
    std::vector<platform::Call> calls;
    std::vector<std::string> reports;

    // The returned handler captures this recorder by pointer, so the recorder has to outlive the
    // harness that holds the handler. The tests get that by declaring the recorder first. The
    // answers are moved in and belong to the handler.
    platform::CallHandler handler(std::map<std::string, Result<std::string>> answers)
    {
        return [this, answers = std::move(answers)](platform::Platform&, const platform::Call& call) {
            calls.push_back(call);
            // Handled before the lookup, so a test never has to list "report" among its answers.
            // The reply has to be valid JSON, which "null" is.
            if (call.command == "report") {
                reports.push_back(call.args_json);
                return Result<std::string>("null");
            }
            auto found = answers.find(call.command);
            // An unlisted command is refused, not ignored, so the page's promise is settled. The
            // explicit Result type gives all the returns of the lambda the one type that deduction
            // needs.
            if (found == answers.end())
                return Result<std::string>(fail("unknown command '" + call.command + "'"));
            return found->second;
        };
    }

    bool wait_for_reports(std::size_t count)
    {
        return platform::gtk::run_events_until([&] { return reports.size() >= count; }, s_event_limit);
    }
};

TEST(GtkBridge, CarriesCallsAndAnswersFromTheShellPage)
{
    BridgeRecorder recorder;
    // The page turns each promise into an object with either a value or an error, so one refusal
    // does not end the script. Each call is awaited before the next is made, which fixes the order
    // as greet, refuse, broken, report. The handler answers "broken" with success but malformed
    // JSON, so that error has to arise while the result is being delivered.
    GtkHarness harness({ { "/index.html", R"(<!doctype html><script>
            const bridge = window.__corvane__;
            const outcome = (promise) => promise.then(
                (value) => ({ value }),
                (error) => ({ error: error instanceof Error ? error.message : "not an Error: " + error }));
            (async () => {
              const ok = await outcome(bridge.invoke("greet", { name: "Ada", list: [1, 2.5, "é"] }));
              const failed = await outcome(bridge.invoke("refuse", {}));
              const broken = await outcome(bridge.invoke("broken"));
              bridge.invoke("report", { ok, failed, broken, keys: Object.keys(ok.value),
                writable: Object.getOwnPropertyDescriptor(window, "__corvane__").writable });
            })();
          </script>)" } },
        recorder.handler({
            { "greet", R"({"zeta":1,"alpha":[true,null],"mid":"x"})" },
            { "refuse", fail("failed to greet: no such person") },
            { "broken", std::string("{not json") },
        }));
    ASSERT_TRUE(recorder.wait_for_reports(1));

    // Fatal, because the lines below index into the vector. Four is the three calls plus the
    // report.
    ASSERT_GE(recorder.calls.size(), 4u);
    const auto& greet = recorder.calls[0];
    EXPECT_EQ(greet.command, "greet");
    // Key order, the fraction and the unescaped é all have to arrive as the page wrote them.
    EXPECT_EQ(greet.args_json, R"({"name":"Ada","list":[1,2.5,"é"]})");
    EXPECT_EQ(greet.webview_label, "main");
    EXPECT_EQ(greet.window_label, "main");
    EXPECT_TRUE(greet.from_app_origin);
    EXPECT_EQ(recorder.calls[2].args_json, "{}") << "a call without arguments sends an empty object";

    // The result keeps the host's key order; errors are Error objects with the host's text.
    EXPECT_EQ(recorder.reports[0],
        R"({"ok":{"value":{"zeta":1,"alpha":[true,null],"mid":"x"}},)"
        R"("failed":{"error":"failed to greet: no such person"},)"
        R"("broken":{"error":"failed to send the result of 'broken': invalid JSON"},)"
        R"("keys":["zeta","alpha","mid"],"writable":false})");
}

TEST(GtkBridge, EventsReachTheShellPageAsDataOnly)
{
    BridgeRecorder recorder;
    // The page calls "ready" last, after its listeners are in place, so an event emitted once that
    // call has arrived cannot be missed. The listener for "ignored" is removed again through the
    // function that on() returned.
    GtkHarness harness({ { "/index.html", R"(<!doctype html><script>
            const bridge = window.__corvane__;
            bridge.on("probe", (payload) => bridge.invoke("report", {
              payload, type: typeof payload.title, pwned: window.__pwned === undefined ? "no" : "yes" }));
            const stop = bridge.on("ignored", () => bridge.invoke("report", { wrong: true }));
            stop();
            bridge.invoke("ready", {});
          </script>)" } },
        recorder.handler({ { "ready", std::string("null") } }));
    // Waits for the "ready" call; emitting earlier could reach a page that has no listeners yet.
    ASSERT_TRUE(platform::gtk::run_events_until([&] { return !recorder.calls.empty(); }, s_event_limit));

    // Text that would close a string literal or a script element, or end a line of source.
    const std::string payload = R"({"title":"</script><script>window.__pwned = 1</script>' \" \\ \u2028 )"
                                "\xE2\x80\xA9"
                                R"( `${x}`"})";
    // Sent first on purpose: had the removed listener still been active, its report would come
    // ahead of the probe's and reports[0] would hold "wrong".
    ASSERT_TRUE(harness.platform().emit_to_shell("ignored", R"({"title":"x"})"));
    ASSERT_TRUE(harness.platform().emit_to_shell("probe", payload));
    ASSERT_TRUE(recorder.wait_for_reports(1));
    EXPECT_EQ(recorder.reports[0],
        R"({"payload":{"title":"</script><script>window.__pwned = 1</script>' \" \\ )"
        "\xE2\x80\xA8 \xE2\x80\xA9"
        R"( `${x}`"},)"
        R"("type":"string","pwned":"no"})");
}

TEST(GtkWebviewEvents, ServiceTitlesComeUpWithTheirLabel)
{
    GtkHarness harness;
    std::vector<std::pair<std::string, std::string>> titles;
    // Installed before the webview is added, so that no early title is lost. Events of other kinds
    // fail the get_if and are dropped.
    harness.platform().webviews().set_event_handler([&](std::string_view label, const platform::WebviewEvent& event) {
        if (auto* changed = std::get_if<platform::TitleChanged>(&event))
            titles.emplace_back(label, changed->title);
    });
    ScratchDir data;
    platform::ChildWebview settings;
    settings.label = "svc_a";
    settings.parent = "main";
    // The title changes 50 milliseconds after the script runs, so the test covers a change made by
    // a running page as well as the title in the markup.
    settings.url = "data:text/html,<title>Inbox</title><script>setTimeout(() => document.title = '(3) Inbox', 50)"
                   "</script>";
    settings.size = { 320, 240 };
    settings.data_directory = data.path();
    settings.navigation_check = [](std::string_view) { return true; };
    ASSERT_TRUE(harness.platform().webviews().add_child(settings));
    // Waits for the final title only; how many titles come before it is left open.
    ASSERT_TRUE(platform::gtk::run_events_until(
        [&] { return !titles.empty() && titles.back().second == "(3) Inbox"; }, s_event_limit));
    EXPECT_EQ(titles.back().first, "svc_a");
}

// A service webview over the main window, made with the given page and preferences.
platform::ChildWebview service_page(
    const ScratchDir& data, std::string url, platform::WebviewPreferences preferences = {})
{
    platform::ChildWebview settings;
    settings.label = "svc_a";
    settings.parent = "main";
    settings.url = std::move(url);
    settings.size = { 320, 240 };
    settings.data_directory = data.path();
    // Accepts every address, so the navigation policy cannot interfere with the data: and loopback
    // pages used by these tests.
    settings.navigation_check = [](std::string_view) { return true; };
    settings.preferences = std::move(preferences);
    return settings;
}

// A sign-in window's notifications are its service's, as the page's own are: they come up with the
// service's label, for the host to decide.
TEST(GtkServicePage, APopupsNotificationsAreItsServices)
{
    GtkHarness harness;
    std::vector<std::pair<std::string, std::string>> shown;
    harness.platform().webviews().set_event_handler([&](std::string_view label, const platform::WebviewEvent& event) {
        if (auto* notification = std::get_if<platform::NotificationShown>(&event))
            shown.emplace_back(label, notification->title);
    });
    ScratchDir data;
    platform::WebviewPreferences preferences;
    preferences.notifications = true;
    ASSERT_TRUE(harness.platform().webviews().add_child(service_page(data, harness.start_url(), preferences)));
    // The same condition as in the harness's run_in_page, repeated because that method is private:
    // the script has to run in the service page and not in the blank one before it.
    ASSERT_TRUE(platform::gtk::run_events_until(
        [&] {
            auto seen = harness.gtk().inspect("svc_a");
            return seen && !seen->loading && seen->uri == harness.start_url();
        },
        s_event_limit));
    // A new popup starts on about:blank, so the script looks again every 20 milliseconds until the
    // real document is complete. It then uses the popup's own Notification constructor, which
    // makes the popup the source and not its opener. Reaching into the popup works because "/" has
    // the same origin as the page.
    ASSERT_TRUE(harness.gtk().run_service_script("svc_a", R"js(
        const popup = window.open("/", "signin", "width=300,height=200");
        const notify = () => popup.location.href !== "about:blank" && popup.document.readyState === "complete"
            ? new popup.Notification("From the popup") : setTimeout(notify, 20);
        notify();)js"));
    ASSERT_TRUE(platform::gtk::run_events_until([&] { return !shown.empty(); }, s_event_limit));
    // The label is the service's, although the popup has a name of its own, "signin".
    EXPECT_EQ(shown.front(), (std::pair<std::string, std::string> { "svc_a", "From the popup" }));
}

TEST(GtkServicePage, ZoomAndUserAgentApplyAtCreationAndWhenChanged)
{
    GtkHarness harness;
    ScratchDir data;
    platform::WebviewPreferences chosen;
    chosen.zoom = 1.5;
    chosen.user_agent = "Agent/1 (test)";
    ASSERT_TRUE(harness.platform().webviews().add_child(service_page(data, "data:text/html,zoom", chosen)));
    // Read without waiting for the page to load: the preferences have to be in force as soon as
    // the webview has been created.
    auto seen = harness.gtk().inspect("svc_a");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->zoom, 1.5);
    EXPECT_EQ(seen->user_agent, "Agent/1 (test)");

    auto& webviews = harness.platform().webviews();
    ASSERT_TRUE(webviews.act("svc_a", platform::SetZoom { 0.8 }));
    ASSERT_TRUE(webviews.act("svc_a", platform::SetUserAgent { "" }));
    seen = harness.gtk().inspect("svc_a");
    // An exact comparison of doubles is fine here, since the value passed in should come back
    // without any arithmetic on it.
    EXPECT_EQ(seen->zoom, 0.8);
    // The engine's own again: not empty, and naming the engine.
    EXPECT_THAT(seen->user_agent, ::testing::HasSubstr("AppleWebKit"));
}

// The service webview (the one that is not the main window's own) under a widget.
GtkWidget* find_service_view(GtkWidget* widget, GtkWidget* main_view)
{
    // The main view is not returned, but it does not end the search either: it falls through to
    // the container test like any other widget.
    if (WEBKIT_IS_WEB_VIEW(widget) && widget != main_view)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    // GTK returns a new list whose elements are still owned by the container, so the list is freed
    // and the widgets are not. The loop stops through its condition instead of returning, so that
    // the list is freed after a match too.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it && !found; it = it->next)
        found = find_service_view(GTK_WIDGET(it->data), main_view);
    g_list_free(children);
    return found;
}

// A key pressed in the service webview, as the window would deliver it.
void press_key(GtkPlatform& gtk, guint keyval)
{
    // The view has to be in the window already, and realized: the event below needs its GdkWindow.
    auto* view = find_service_view(GTK_WIDGET(gtk.main_window()), GTK_WIDGET(gtk.main_webview()));
    ASSERT_NE(view, nullptr);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event owns a reference to its window and gdk_event_free releases it. Without the extra
    // reference that release would take away one belonging to the widget.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    // Emitted on the view itself, so keyboard focus plays no part. The signal returns a boolean,
    // so a place to store it has to be passed even though the answer is not used.
    g_signal_emit_by_name(view, "key-press-event", event, &handled);
    gdk_event_free(event);
}

TEST(GtkServicePage, SpellCheckingComesWithTheFirstKeyInTheLocalesLanguagesWithADictionary)
{
    // The locale as the C library would read it from the environment. The test desktop has the
    // English dictionary (the install script provides it) and no German one.
    struct Case {
        const char* locale;
        std::vector<std::string> loaded;
    };
    const Case cases[] = {
        { "C.UTF-8", { "en_US" } }, // names no language: English
        { "en_US.UTF-8", { "en_US" } },
        { "de_DE.UTF-8", {} }, // no dictionary: nothing is marked rather than marked wrongly
    };
    const char* before = std::getenv("LC_ALL");
    // Copied before the loop, because setenv may invalidate the pointer from getenv. After this
    // the pointer serves only to tell whether the variable was set at all.
    std::string saved = before ? before : "";
    bool first = true;
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        // A program of its own for each locale: it reads the locale when it first loads them.
        GtkHarness harness;
        ScratchDir data;
        ASSERT_TRUE(harness.platform().webviews().add_child(service_page(data, "data:text/html,<textarea>")));
        auto seen = harness.gtk().inspect("svc_a");
        ASSERT_TRUE(seen);
        // Checked in the first round only, before this test has pressed any key.
        if (first) {
            // Nothing is loaded for a page nobody has typed into.
            EXPECT_FALSE(seen->spell_checking);
            EXPECT_THAT(seen->spelling_languages, ::testing::IsEmpty());
            first = false;
        }
        press_key(harness.gtk(), GDK_KEY_a);
        seen = harness.gtk().inspect("svc_a");
        // Checking is switched on in all three cases, even for de_DE, where the list of languages
        // stays empty; the two values are independent.
        EXPECT_TRUE(seen->spell_checking) << c.locale;
        EXPECT_EQ(seen->spelling_languages, c.loaded) << c.locale;
        ASSERT_TRUE(harness.platform().webviews().close("svc_a"));
    }
    // The environment belongs to the whole process, so later tests would see the last locale. A
    // variable that was unset is removed again, not left behind as an empty one.
    if (before)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(GtkServicePage, FindCountsTheMatchesOfEachNewText)
{
    GtkHarness harness;
    std::vector<platform::FoundMatches> found;
    bool loaded = false;
    harness.platform().webviews().set_event_handler([&](std::string_view, const platform::WebviewEvent& event) {
        if (auto* matches = std::get_if<platform::FoundMatches>(&event))
            found.push_back(*matches);
        // Once set, the flag stays set whatever titles follow. It tells the test that the document
        // is there to be searched.
        if (auto* title = std::get_if<platform::TitleChanged>(&event))
            loaded = loaded || title->title == "fruit";
    });
    ScratchDir data;
    ASSERT_TRUE(harness.platform().webviews().add_child(
        service_page(data, "data:text/html,<title>fruit</title><p>Apple pie, apple tart, banana, APPLE juice</p>")));
    ASSERT_TRUE(platform::gtk::run_events_until([&] { return loaded; }, s_event_limit));

    auto& webviews = harness.platform().webviews();
    // Earlier results are cleared first, so the wait can only end on a new one. No answer within
    // the limit gives an empty optional, which stays distinct from an answer of zero matches, as
    // for "kiwi".
    auto count_of = [&](const std::string& text) -> std::optional<std::uint32_t> {
        found.clear();
        EXPECT_TRUE(webviews.act("svc_a", platform::Find { text, false }));
        platform::gtk::run_events_until([&] { return !found.empty(); }, s_event_limit);
        if (found.empty())
            return std::nullopt;
        // Makes sure that the count belongs to the text just searched for.
        EXPECT_EQ(found.back().text, text);
        return found.back().matches;
    };
    // "Apple", "apple" and "APPLE" give three, so the search ignores case.
    EXPECT_EQ(count_of("apple"), 3u);
    EXPECT_EQ(count_of("banana"), 1u);
    EXPECT_EQ(count_of("kiwi"), 0u);
    // For these two calls only their acceptance is checked; no count is waited for.
    EXPECT_TRUE(webviews.act("svc_a", platform::Find { "kiwi", true }));
    EXPECT_TRUE(webviews.act("svc_a", platform::Find {}));
}

TEST(GtkBridge, ShellPageStaysOnTheAppOrigin)
{
    // A remote frame and a navigation of the page itself are both refused: the frame never
    // gets a remote document (WebKit leaves it blank or drops its window), and the page keeps
    // running to report it. A remote document would make the frame cross-origin.
    BridgeRecorder recorder;
    // The script gives both refused loads 300 milliseconds before it looks at the result. Reading
    // the address of a frame from another origin throws, which the catch turns into
    // "cross-origin", a value that matches neither accepted report.
    GtkHarness harness({ { "/index.html", R"(<!doctype html><body><script>
            const frame = document.createElement("iframe");
            frame.src = "http://127.0.0.1:9/remote";
            document.body.appendChild(frame);
            location.href = "http://127.0.0.1:9/away";
            setTimeout(() => {
              let frameHref;
              try {
                frameHref = frame.contentWindow ? frame.contentWindow.location.href : "no window";
              } catch (error) {
                frameHref = "cross-origin";
              }
              window.__corvane__.invoke("report", { href: location.href, frameHref });
            }, 300);
          </script></body>)" } },
        recorder.handler({}));
    ASSERT_TRUE(recorder.wait_for_reports(1));

    EXPECT_THAT(recorder.reports[0],
        ::testing::AnyOf(R"({"href":"corvane://app/index.html","frameHref":"about:blank"})",
            R"({"href":"corvane://app/index.html","frameHref":"no window"})"));
    EXPECT_TRUE(recorder.calls.back().from_app_origin);
    // The host's view of the address is checked as well as the page's own, so the two cannot
    // disagree unnoticed.
    auto seen = harness.gtk().inspect("main");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->uri, "corvane://app/index.html");
}

// Position and size are the logical values asked for; the four integers are the pixel allocation
// that has to result.
struct PixelCase {
    const char* name;
    platform::LogicalPosition position;
    platform::LogicalSize size;
    int x, y, width, height;
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class GtkChildPlacement : public ::testing::TestWithParam<PixelCase> { };

TEST_P(GtkChildPlacement, EdgesRoundToWholePixels)
{
    GtkHarness harness;
    const auto& wanted = GetParam();
    ScratchDir data;
    platform::ChildWebview settings;
    settings.label = "svc_a";
    settings.parent = "main";
    settings.url = "http://127.0.0.1:9/";
    settings.position = wanted.position;
    settings.size = wanted.size;
    settings.data_directory = data.path();
    settings.navigation_check = [](std::string_view) { return true; };
    ASSERT_TRUE(harness.platform().webviews().add_child(settings));

    // Layout happens while events run, so the placement is polled for and not read once.
    auto placed = [&] {
        auto seen = harness.gtk().inspect("svc_a");
        return seen && seen->allocated_x == wanted.x && seen->allocated_y == wanted.y
            && seen->allocated_width == wanted.width && seen->allocated_height == wanted.height;
    };
    // The result is left unused on purpose: after a timeout the separate expectations below show
    // which edge is off, where a single boolean would not.
    platform::gtk::run_events_until(placed, s_event_limit);
    auto seen = harness.gtk().inspect("svc_a");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->allocated_x, wanted.x);
    EXPECT_EQ(seen->allocated_y, wanted.y);
    EXPECT_EQ(seen->allocated_width, wanted.width);
    EXPECT_EQ(seen->allocated_height, wanted.height);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, GtkChildPlacement,
    ::testing::Values(PixelCase { "Whole", { 240, 60 }, { 900, 600 }, 240, 60, 900, 600 },
        PixelCase { "Fractional", { 10.4, 20.6 }, { 100.2, 50.5 }, 10, 21, 101, 50 },
        PixelCase { "HalfPixels", { 0.5, 0 }, { 320, 240.5 }, 1, 0, 320, 241 }),
    [](const ::testing::TestParamInfo<PixelCase>& param_info) { return std::string(param_info.param.name); });

// The engine's calls to the desktop's notification service on the session bus: only its Notify
// calls are sent to the hub's own object, whole and under their serial (which their answer is
// matched by); the hub's own, with its hint, and every other call go their way.
struct BusCase {
    const char* name;
    const char* path;
    const char* interface;
    const char* member;
    // The two notify bodies differ only in the hub's own hint, "id" is a single unsigned number,
    // and "none" leaves the message without a body.
    enum class Body { notify, notify_own, id, none } body;
    bool redirected;
};

void PrintTo(const BusCase& c, std::ostream* out) { *out << c.name; }

class GtkEngineNotify : public ::testing::TestWithParam<BusCase> { };

TEST_P(GtkEngineNotify, OnlyTheEnginesNotifyCallsGoToTheHub)
{
    const auto& c = GetParam();
    GDBusMessage* message = g_dbus_message_new_method_call(":1.7", c.path, c.interface, c.member);
    // A connection normally assigns the serial when it sends. This message is never sent, so one
    // is set by hand to check that it is carried over.
    g_dbus_message_set_serial(message, 42);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("app.corvane.Corvane"));
    if (c.body == BusCase::Body::notify_own)
        g_variant_builder_add(&hints, "{sv}", platform::gtk::own_notification_hint, g_variant_new_boolean(TRUE));
    const char* actions[] = { "default", "Acknowledge", nullptr };
    // Ending the builder hands its contents to the new body. In the other branch nothing takes
    // them, so the builder has to be cleared there or its contents would leak.
    if (c.body == BusCase::Body::notify || c.body == BusCase::Body::notify_own)
        g_dbus_message_set_body(message,
            g_variant_new("(susss^as@a{sv}i)", "Corvane", 0u, "", "Hopper", "A moth", actions,
                g_variant_builder_end(&hints), -1));
    else
        g_variant_builder_clear(&hints);
    // Also used with the member "Notify", for a call that has the right name but the wrong
    // arguments.
    if (c.body == BusCase::Body::id)
        g_dbus_message_set_body(message, g_variant_new("(u)", 3u));

    GDBusMessage* redirected = platform::gtk::redirected_engine_notify(message, ":1.2");
    // Not fatal, so that after a mismatch the remaining checks and the release of the original
    // message still run; the test for null below guards the details.
    EXPECT_EQ(redirected != nullptr, c.redirected);
    if (redirected) {
        EXPECT_STREQ(g_dbus_message_get_destination(redirected), ":1.2");
        EXPECT_STREQ(g_dbus_message_get_path(redirected), platform::gtk::engine_notify_path);
        EXPECT_STREQ(g_dbus_message_get_interface(redirected), "org.freedesktop.Notifications");
        EXPECT_STREQ(g_dbus_message_get_member(redirected), "Notify");
        EXPECT_EQ(g_dbus_message_get_serial(redirected), 42u);
        EXPECT_TRUE(g_variant_equal(g_dbus_message_get_body(redirected), g_dbus_message_get_body(message)));
        // The redirected message is a separate object owned by the caller, so it is released apart
        // from the original.
        g_object_unref(redirected);
    }
    // The original is left as it was, for the bus to send when nothing else is.
    EXPECT_STREQ(g_dbus_message_get_destination(message), ":1.7");
    g_object_unref(message);
}

constexpr const char* s_path = "/org/freedesktop/Notifications";
constexpr const char* s_interface = "org.freedesktop.Notifications";

// OtherObject and OtherInterface each change one part of the first, redirected case, and so does
// NotifyOfAnotherShape, which keeps path, interface and member but carries a lone number. The
// names are therefore not enough: the shape of the body has to be checked as well.
INSTANTIATE_TEST_SUITE_P(Calls, GtkEngineNotify,
    ::testing::Values(BusCase { "EnginesNotify", s_path, s_interface, "Notify", BusCase::Body::notify, true },
        BusCase { "HubsOwnNotify", s_path, s_interface, "Notify", BusCase::Body::notify_own, false },
        BusCase { "CloseNotification", s_path, s_interface, "CloseNotification", BusCase::Body::id, false },
        BusCase { "GetCapabilities", s_path, s_interface, "GetCapabilities", BusCase::Body::none, false },
        BusCase { "OtherObject", "/org/example/Notifications", s_interface, "Notify", BusCase::Body::notify, false },
        BusCase { "OtherInterface", s_path, "org.example.Notifications", "Notify", BusCase::Body::notify, false },
        BusCase { "NotifyOfAnotherShape", s_path, s_interface, "Notify", BusCase::Body::id, false }),
    [](const ::testing::TestParamInfo<BusCase>& param_info) { return std::string(param_info.param.name); });

} // namespace
} // namespace corvane::testing
