/*
 * Checks how the application description is built, how it is assembled on a separate thread, and
 * how a whole run turns success or failure into an exit status and a diagnostic. The first tests
 * call the assembling functions directly; the later ones go through run() with an in-memory
 * platform and backend, and read its messages from a string stream. Failures and the loop's
 * behaviour must be set before start(), which carries out the whole run in one call. Messages are
 * compared word for word, so rewording one breaks its test.
 */
#include "host/app.h"

#include "platform/fake/fake_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sstream>
#include <thread>

namespace corvane::host {
namespace {

using ::testing::ElementsAre;

// The size counts bytes, not pixels: a 32 x 32 icon at four bytes a pixel takes 4096.
std::vector<std::uint8_t> icon_bytes(std::size_t size) { return std::vector<std::uint8_t>(size, 0x33); }

TEST(AppDescription, HoldsTheFixedIdentityAndMainWindow)
{
    static const std::uint8_t page[] = { 1, 2, 3 };
    const platform::Asset assets[] = { { "/index.html", page, 10 } };
    auto icon = icon_bytes(4096);

    auto description = app_description(assets, icon);
    ASSERT_TRUE(description) << description.error();
    EXPECT_EQ(description->product_name, "Corvane");
    EXPECT_EQ(description->version, "0.1.0");
    EXPECT_EQ(description->identifier, "app.corvane.Corvane");
    // A fatal assertion, because the next line indexes the first window.
    ASSERT_EQ(description->windows.size(), 1u);
    const auto& window = description->windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Corvane");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.inner_size, (platform::LogicalSize { 1180, 760 }));
    EXPECT_EQ(window.min_inner_size, (platform::LogicalSize { 960, 620 }));
    EXPECT_TRUE(window.centered);
    EXPECT_TRUE(window.resizable);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focused);
    ASSERT_EQ(description->assets.size(), 1u);
    EXPECT_EQ(description->assets[0].path, "/index.html");
    ASSERT_TRUE(description->default_window_icon);
    EXPECT_EQ(description->default_window_icon->width, 32u);
    EXPECT_EQ(description->default_window_icon->height, 32u);
    EXPECT_EQ(description->default_window_icon->rgba, icon);
}

TEST(AppDescription, IconIsOptionalButMustBe32By32)
{
    // An empty icon means no icon at all and is accepted; a non-empty one must have exactly the
    // right size.
    auto without = app_description({}, {});
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->default_window_icon);

    auto odd = icon_bytes(4095);
    EXPECT_EQ(
        app_description({}, odd).error(), "the default window icon must be 32 x 32 RGBA (4096 bytes), not 4095 bytes");
}

TEST(StartupThread, RunsTheSourceOnItsOwnThreadWithAnEightMebibyteStack)
{
    // The source writes these from the other thread, and the test reads them after the call has
    // returned. If the attributes cannot be read, stack stays 0 and the size check below fails
    // instead of passing unnoticed.
    std::size_t stack = 0;
    std::thread::id worker;
    auto assembled = assemble_on_startup_thread([&]() -> Result<platform::AppDescription> {
        worker = std::this_thread::get_id();
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        }
        return app_description({}, {});
    });
    // The result has two layers: the outer one tells whether the thread could be started, the
    // inner one is what the source returned.
    ASSERT_TRUE(assembled);
    ASSERT_TRUE(*assembled);
    EXPECT_EQ((*assembled)->product_name, "Corvane");
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(stack, std::size_t { 8 * 1024 * 1024 });
}

TEST(StartupThread, ReportsASourceFailureOrException)
{
    auto failed = assemble_on_startup_thread([]() -> Result<platform::AppDescription> { return fail("broken"); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error(), "broken");

    // An exception that escaped a thread's function would terminate the process, so it has to come
    // back as an inner error carrying its what() text.
    auto thrown = assemble_on_startup_thread([]() -> Result<platform::AppDescription> { throw std::bad_alloc(); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->error(), "std::bad_alloc");
}

TEST(StartupThread, ThatCannotBeCreatedIsFatal)
{
    bool ran = false;
    // No system can map a stack this large.
    auto assembled = assemble_on_startup_thread(
        [&]() -> Result<platform::AppDescription> {
            ran = true;
            return app_description({}, {});
        },
        std::size_t { 1 } << 62);
    ASSERT_FALSE(assembled);
    EXPECT_EQ(assembled.error(), "unable to create thread with 8MiB stack");
    EXPECT_FALSE(ran);
}

class Run : public ::testing::Test {
protected:
    Run()
        : backend(fake)
    {
    }

    int start(std::span<const std::uint8_t> icon = {}) { return run(backend, {}, icon, diagnostics); }

    // Must stay declared before backend: members are constructed in declaration order, and
    // backend's constructor is given this object.
    platform::FakePlatform fake;
    platform::FakeBackend backend { fake };
    std::ostringstream diagnostics;
};

TEST_F(Run, SetsUpTrayThenWindowAndRunsTheLoop)
{
    auto icon = icon_bytes(4096);
    std::optional<Result<std::string>> permission;
    // Stands in for the event loop, and its return value becomes the exit status. Choosing "quit"
    // has to record an exit request, so the 0 expected from start() is the status that request
    // carried.
    backend.set_loop([&](platform::FakeBackend& self) {
        platform::Call query;
        query.command = "notification:is-permission-granted";
        query.webview_label = "main";
        query.window_label = "main";
        query.from_app_origin = true;
        permission = self.deliver(query);
        EXPECT_TRUE(self.platform().choose_tray_item("quit"));
        return self.platform().exit_requests().at(0);
    });

    EXPECT_EQ(start(icon), 0);
    EXPECT_EQ(diagnostics.str(), "");
    ASSERT_TRUE(backend.description());
    EXPECT_EQ(backend.description()->identifier, "app.corvane.Corvane");
    EXPECT_THAT(fake.calls_of("tray.build"), ElementsAre("tray.build main"));
    // The tray comes first, then the main window's close handler.
    auto& calls = fake.calls();
    auto tray = std::find(calls.begin(), calls.end(), "tray.build main");
    auto handler = std::find(calls.begin(), calls.end(), "windows.set_close_handler main");
    // Only the handler needs this check. A missing handler would sit at end(), and any tray call
    // found would compare as earlier; a missing tray call is itself end() and fails the comparison
    // below.
    ASSERT_NE(handler, calls.end());
    EXPECT_LT(tray, handler);
    ASSERT_TRUE(fake.tray_settings()->icon);
    EXPECT_EQ(fake.tray_settings()->icon->rgba, icon);
    // Stays empty if the loop never ran, which also fails this comparison.
    EXPECT_EQ(permission, std::string("false"));
    // The installed close handler keeps the window.
    EXPECT_EQ(fake.request_close("main"), false);
}

TEST_F(Run, AnswersTheLoopsExitCode)
{
    // A status other than 0 shows that the loop's own value is passed on, not a fixed success.
    backend.set_loop([](platform::FakeBackend&) { return 3; });
    EXPECT_EQ(start(), 3);
}

TEST_F(Run, FailingTrayEndsStartUpWithTheSetupDiagnostic)
{
    fake.fail("tray.build", "no status notifier host");
    // Stays false only if the failed setup step ends the run before the loop is entered.
    bool looped = false;
    backend.set_loop([&](platform::FakeBackend&) {
        looped = true;
        return 0;
    });

    EXPECT_EQ(start(), startup_failure_status);
    EXPECT_EQ(diagnostics.str(), "Failed to setup app: no status notifier host\n");
    EXPECT_FALSE(looped);
    // The window was created before the setup step, and never got its close handler.
    EXPECT_TRUE(fake.window("main"));
    EXPECT_TRUE(fake.calls_of("windows.set_close_handler").empty());
}

TEST_F(Run, FailingCloseHandlerEndsStartUpToo)
{
    // This error gains two prefixes, the general setup one and one naming the close handler,
    // whereas the tray's error above gains only the first.
    fake.fail("windows.set_close_handler", "window destroyed");
    EXPECT_EQ(start(), startup_failure_status);
    EXPECT_EQ(diagnostics.str(),
        "Failed to setup app: failed to install the main window's close handler: window destroyed\n");
}

TEST_F(Run, BuildFailureIsFatalWithItsText)
{
    // Building comes before the setup step, so setup must not have run, and the message has a
    // different prefix from a setup failure.
    backend.fail_build("cannot open display");
    EXPECT_EQ(start(), startup_failure_status);
    EXPECT_EQ(diagnostics.str(), "error while running the application: cannot open display\n");
    EXPECT_FALSE(backend.setup_ran());
}

TEST_F(Run, DescriptionFailureExitsWith101BeforeTheBackendRuns)
{
    // Twelve bytes is neither empty nor 4096, so the description is refused and the backend never
    // receives one.
    auto odd = icon_bytes(12);
    EXPECT_EQ(start(odd), 101);
    EXPECT_EQ(diagnostics.str(),
        "failed to create the application description: the default window icon must be 32 x 32 RGBA (4096 bytes), "
        "not 12 bytes\n");
    EXPECT_FALSE(backend.description());
}

} // namespace
} // namespace corvane::host
