/*
 * Checks the fake platform and the backend that runs an application on top of it. A harness adapts
 * the fake to the shared contract suite: what a page would do becomes a raised webview event, and
 * the fake's webview state becomes an observation. The tests after it drive a fake directly,
 * adding a window before any child webview, and check the call log, injected failures, paths,
 * closing, navigation and the tray. The last two hand a fake to a backend and follow the order of
 * window, setup and loop, and what is skipped once a step fails.
 */
#include "platform/fake/fake_backend.h"
#include "platform/fake/fake_platform.h"
#include "tests/platform/platform_contract.h"
#include "tests/support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using platform::FailureSpec;
using platform::FakePlatform;
using ::testing::ElementsAre;

class FakeHarness final : public ContractHarness {
public:
    FakeHarness()
    {
        // The GTK harness labels its window "main" too, so a contract test can name the same
        // parent on either backend.
        m_platform.add_window("main");
        m_platform.set_home(m_scratch.path() / "home");
    }

    platform::Platform& platform() override { return m_platform; }
    std::filesystem::path scratch() const override { return m_scratch.path(); }

    std::optional<WebviewObservation> observe(std::string_view label) override
    {
        // A null pointer means there is no such webview; it becomes an empty optional, which keeps
        // "gone" apart from "present but hidden".
        auto* webview = m_platform.webview(label);
        if (!webview)
            return std::nullopt;
        return WebviewObservation { webview->visible, webview->url, webview->position, webview->size };
    }

    std::optional<bool> request_close(std::string_view window) override
    {
        // Two layers of answer: an empty result means there was no window to ask, the value inside
        // says whether it closed. The value has to be dereferenced, since testing the wrapper
        // would count a refused close as true.
        auto closed = m_platform.request_close(window);
        if (!closed)
            return std::nullopt;
        return *closed;
    }

    // The events the real backend raises for what its pages do, under ids of the same kind.
    void page_asks_for_location(std::string_view label) override
    {
        // Permission requests and notifications draw on one counter, incremented before use: a
        // request followed by a notification gets ids 1 and 2.
        raise(label, platform::PermissionRequested { ++m_last_id, platform::PermissionKind::geolocation });
    }
    void page_notifies(std::string_view label, const std::string& title, const std::string& body) override
    {
        raise(label, platform::NotificationShown { ++m_last_id, title, body });
    }
    void page_downloads(std::string_view label, const std::string& name) override
    {
        // Taken once and reused, because the shared id is what ties the three events to one
        // download.
        auto id = ++m_last_download;
        raise(label, platform::DownloadStarted { id, name });
        raise(label, platform::DownloadProgress { id, 5, 5 });
        raise(label, platform::DownloadFinished { id, name });
    }

private:
    // Returns void because a fatal assertion needs that. The assertion leaves only this function,
    // so after a failed raise page_downloads still raises its next event.
    void raise(std::string_view label, const platform::WebviewEvent& event)
    {
        auto raised = m_platform.raise_webview_event(label, event);
        ASSERT_TRUE(raised) << raised.error();
    }

    // Declared before the platform, so it is built first and destroyed last: the platform's home
    // directory lies inside it.
    ScratchDir m_scratch;
    FakePlatform m_platform;
    std::uint32_t m_last_id = 0;
    std::uint64_t m_last_download = 0;
};

INSTANTIATE_TEST_SUITE_P(Fake, PlatformContract,
    ::testing::Values(ContractBackend { "fake", [] { return std::make_unique<FakeHarness>(); } }),
    contract_backend_name);

// Position and navigation check keep their defaults; a test that needs them sets them on the
// returned value.
platform::ChildWebview child(std::string label, std::string parent = "main")
{
    platform::ChildWebview settings;
    settings.label = std::move(label);
    settings.parent = std::move(parent);
    settings.url = "https://a.example/";
    settings.size = { 320, 240 };
    return settings;
}

TEST(FakePlatform, RecordsEveryCallInOrder)
{
    FakePlatform fake;
    // Arranges the fake and is not logged: the expected list below starts with add_child.
    fake.add_window("main");
    ASSERT_TRUE(fake.webviews().add_child(child("svc_a")));
    ASSERT_TRUE(fake.webviews().set_position("svc_a", { 0, 20.5 }));
    ASSERT_TRUE(fake.webviews().set_size("svc_a", { 320, 900 }));
    ASSERT_TRUE(fake.webviews().hide("svc_a"));
    ASSERT_TRUE(fake.windows().set_badge("main", std::nullopt));
    ASSERT_TRUE(fake.windows().set_badge("main", 12));
    fake.request_exit(0);

    // The log's text format is fixed here: positions are joined by a comma, sizes by an x, whole
    // numbers carry no decimal point (0 beside 20.5), and a cleared badge reads "none".
    EXPECT_THAT(fake.calls(),
        ElementsAre("webviews.add_child svc_a", "webviews.set_position svc_a 0,20.5", "webviews.set_size svc_a 320x900",
            "webviews.hide svc_a", "windows.set_badge main none", "windows.set_badge main 12", "request_exit 0"));
    EXPECT_THAT(fake.calls_of("webviews.set"),
        ::testing::IsEmpty()); // a prefix matches whole operation names only
    EXPECT_THAT(
        fake.calls_of("windows.set_badge"), ElementsAre("windows.set_badge main none", "windows.set_badge main 12"));
}

// The expected vector is compared whole, so it needs exactly five entries, one for each call in
// the test's loop.
struct InjectionCase {
    std::string name;
    FailureSpec spec;
    // Outcome of hiding svc_a, svc_b, svc_a, svc_b, svc_a in turn: true when it succeeded.
    std::vector<bool> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const InjectionCase& c, std::ostream* out) { *out << c.name; }

class FakeFailureInjection : public ::testing::TestWithParam<InjectionCase> { };

TEST_P(FakeFailureInjection, HitsTheChosenCalls)
{
    FakePlatform fake;
    fake.add_window("main");
    ASSERT_TRUE(fake.webviews().add_child(child("svc_a")));
    ASSERT_TRUE(fake.webviews().add_child(child("svc_b")));
    // Set up under the same operation name that the call log uses. No hide has happened yet, so
    // the counts in the spec start with the loop below.
    fake.fail("webviews.hide", "no display", GetParam().spec);

    std::vector<bool> outcomes;
    // svc_a gets calls 1, 3 and 5, svc_b calls 2 and 4, so filtering by label and counting calls
    // leave different patterns. Hiding an already hidden webview has to succeed for these patterns
    // to hold.
    for (auto* label : { "svc_a", "svc_b", "svc_a", "svc_b", "svc_a" }) {
        auto hidden = fake.webviews().hide(label);
        if (!hidden) {
            EXPECT_EQ(hidden.error(), "no display");
        }
        outcomes.push_back(hidden.has_value());
    }
    EXPECT_EQ(outcomes, GetParam().expected);
    // Other operations are not touched.
    EXPECT_TRUE(fake.webviews().show("svc_a"));
}

// In third_only, after(2) lets calls 1 and 2 through, only(1) fails call 3, and 4 and 5 succeed
// again. second_of_label reaches the same pattern differently: just svc_a's calls 1, 3 and 5
// count, the first passes and the second, call 3, fails.
INSTANTIATE_TEST_SUITE_P(Specs, FakeFailureInjection,
    ::testing::Values(InjectionCase { "every_call", {}, { false, false, false, false, false } },
        InjectionCase { "one_label", FailureSpec::on("svc_b"), { true, false, true, false, true } },
        InjectionCase { "next_two", FailureSpec().only(2), { false, false, true, true, true } },
        InjectionCase { "third_only", FailureSpec().after(2).only(1), { true, true, false, true, true } },
        InjectionCase {
            "second_of_label", FailureSpec::on("svc_a").after(1).only(1), { true, true, false, true, true } }),
    [](const ::testing::TestParamInfo<InjectionCase>& param) { return param.param.name; });

TEST(FakePlatform, FailedCallChangesNothing)
{
    FakePlatform fake;
    fake.add_window("main");
    ASSERT_TRUE(fake.webviews().add_child(child("svc_a")));
    fake.fail("webviews.add_child", "out of memory");
    fake.fail("webviews.close", "busy");
    fake.fail("windows.hide", "no display");

    EXPECT_EQ(fake.webviews().add_child(child("svc_b")).error(), "out of memory");
    EXPECT_EQ(fake.webviews().close("svc_a").error(), "busy");
    EXPECT_EQ(fake.windows().hide("main").error(), "no display");
    // The window's own webview is listed under the window's label, ahead of the children.
    EXPECT_THAT(fake.webview_labels(), ElementsAre("main", "svc_a"));
    EXPECT_TRUE(fake.window("main")->visible);

    // The close that failed now succeeds, so the failed attempt had left svc_a in place.
    fake.clear_failures();
    EXPECT_TRUE(fake.webviews().close("svc_a"));
}

TEST(FakePlatform, PathsFollowTheHomeAndCanFail)
{
    FakePlatform fake;
    EXPECT_EQ(fake.paths().app_data_dir().error(), "no home directory is known");
    fake.set_home("/home/ada");
    EXPECT_EQ(fake.paths().app_config_dir(), std::filesystem::path("/home/ada/config/app.corvane.Corvane"));
    EXPECT_EQ(fake.paths().app_data_dir(), std::filesystem::path("/home/ada/data/app.corvane.Corvane"));

    // Limited to one call of one operation: the config directory is unaffected, and the second
    // request for the data directory succeeds.
    fake.fail("paths.app_data_dir", "no HOME", FailureSpec().only(1));
    EXPECT_EQ(fake.paths().app_data_dir().error(), "no HOME");
    EXPECT_TRUE(fake.paths().app_config_dir());
    EXPECT_TRUE(fake.paths().app_data_dir());
}

TEST(FakePlatform, CloseRequestRunsTheHandler)
{
    FakePlatform fake;
    fake.add_window("main");
    ASSERT_TRUE(fake.webviews().add_child(child("svc_a")));

    // Without a handler the window closes and takes its webviews with it.
    ASSERT_EQ(fake.request_close("main"), true);
    EXPECT_FALSE(fake.window("main"));
    EXPECT_TRUE(fake.webview_labels().empty());
    // Tests the wrapper, not the value inside it: with the window gone the answer is empty, unlike
    // the true compared above.
    EXPECT_FALSE(fake.request_close("main"));
}

TEST(FakePlatform, NavigationFollowsTheCheck)
{
    FakePlatform fake;
    fake.add_window("main");
    auto settings = child("svc_a");
    settings.navigation_check = [](std::string_view url) { return url.starts_with("https://"); };
    ASSERT_TRUE(fake.webviews().add_child(settings));

    EXPECT_EQ(fake.navigate("svc_a", "mailto:a@example.com"), false);
    EXPECT_EQ(fake.webview("svc_a")->url, "https://a.example/");
    EXPECT_EQ(fake.navigate("svc_a", "https://b.example/"), true);
    EXPECT_EQ(fake.webview("svc_a")->url, "https://b.example/");
    // Holds accepted navigations only: neither the address the webview was created with nor the
    // refused mailto link appears.
    EXPECT_THAT(fake.webview("svc_a")->history, ElementsAre("https://b.example/"));
}

TEST(FakePlatform, TrayIsBuiltOnceAndReportsChoices)
{
    FakePlatform fake;
    EXPECT_FALSE(fake.choose_tray_item("show"));
    std::vector<std::string> chosen;
    platform::TraySettings settings;
    settings.id = "main";
    settings.on_menu = [&](std::string_view id) { chosen.emplace_back(id); };
    ASSERT_TRUE(fake.tray().build(settings));
    EXPECT_FALSE(fake.tray().build(settings));
    ASSERT_TRUE(fake.choose_tray_item("quit"));
    EXPECT_THAT(chosen, ElementsAre("quit"));
}

TEST(FakeBackend, BuildsWindowsRunsSetupThenTheLoop)
{
    FakePlatform fake;
    platform::FakeBackend backend(fake);
    platform::AppDescription description;
    description.windows.emplace_back().label = "main";
    std::vector<std::string> order;

    // Set before run, which calls it once setup has succeeded. A call delivered from inside the
    // loop reaches the handler passed to run, and the loop's return value, 3, becomes the result
    // of run.
    backend.set_loop([&](platform::FakeBackend& self) {
        order.push_back("loop");
        platform::Call ping;
        ping.command = "ping";
        auto answer = self.deliver(ping);
        EXPECT_EQ(answer, std::string("pong"));
        return 3;
    });
    auto code = backend.run(
        description,
        [&](platform::Platform& p) -> Result<> {
            order.push_back(p.windows().exists("main") ? "setup with window" : "setup without window");
            return {};
        },
        [](platform::Platform&, const platform::Call& call) -> Result<std::string> {
            return call.command == "ping" ? "pong" : "?";
        });

    EXPECT_EQ(code, 3);
    EXPECT_THAT(order, ElementsAre("setup with window", "loop"));
}

TEST(FakeBackend, SetupOrBuildFailureEndsRun)
{
    FakePlatform fake;
    platform::FakeBackend backend(fake);
    platform::AppDescription description;
    description.windows.emplace_back().label = "main";
    bool looped = false;
    backend.set_loop([&](platform::FakeBackend&) {
        looped = true;
        return 0;
    });

    auto failed = backend.run(description, [](platform::Platform&) -> Result<> { return fail("no tray"); }, {});
    // Equal only if run returned this very error; an exit code, even 0, would not match.
    EXPECT_EQ(failed, std::unexpected(std::string("no tray")));
    EXPECT_FALSE(looped);

    // A new platform, because the first run has already built "main" in the other one and the last
    // check needs it absent.
    FakePlatform other;
    platform::FakeBackend broken(other);
    broken.fail_build("no display");
    bool setup_called = false;
    auto unbuilt = broken.run(description,
        [&](platform::Platform&) -> Result<> {
            setup_called = true;
            return {};
        },
        {});
    EXPECT_EQ(unbuilt, std::unexpected(std::string("no display")));
    EXPECT_FALSE(setup_called);
    EXPECT_FALSE(other.window("main"));
}

} // namespace
} // namespace corvane::testing
