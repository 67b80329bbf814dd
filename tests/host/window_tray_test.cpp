/*
 * Exercises the main window's show, hide and close behaviour and the tray menu that drives it, on
 * a fake that records each call. A close request is answered by hiding, so the window and the
 * service webviews over it live on. The tests compare both the window's resulting state and the
 * recorded calls, and clear the record after preparing so that only the step under test is in it.
 * Injected failures show which errors come back to the caller and which are dropped.
 */
#include "host/tray.h"
#include "host/window.h"

#include "tests/host/host_fixture.h"

#include <gmock/gmock.h>

namespace corvane::host {
namespace {

using platform::FailureSpec;
using ::testing::ElementsAre;

// Fixture in which the close handler is already installed on the main window.
class MainWindow : public HostTest {
protected:
    // Done in SetUp because ASSERT_TRUE can't be used in a constructor; a failure here also keeps
    // the test's body from running.
    void SetUp() override { ASSERT_TRUE(configure_main_window(fake)); }

    // A service webview over the main window, to show that the shell's visibility leaves it be.
    void add_service()
    {
        platform::ChildWebview child;
        child.label = "svc_a";
        child.parent = "main";
        child.url = "https://a.example/";
        ASSERT_TRUE(fake.webviews().add_child(child));
        fake.clear_calls();
    }
};

TEST_F(MainWindow, CloseRequestHidesInsteadOfClosing)
{
    add_service();
    // false is the handler's answer to the request: do not close. The window must still exist
    // afterwards, merely hidden.
    EXPECT_EQ(fake.request_close("main"), false);
    ASSERT_TRUE(fake.window("main"));
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_THAT(fake.webview_labels(), ElementsAre("main", "svc_a"));
    // The webview keeps its own visible flag while the window around it is hidden, and no webview
    // call is made, so nothing has to be restored on showing.
    EXPECT_TRUE(fake.webview("svc_a")->visible);
    EXPECT_TRUE(fake.calls_of("webviews").empty());

    // Shown again, everything is as it was.
    ASSERT_TRUE(show_main_window(fake));
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_EQ(fake.webview("svc_a")->url, "https://a.example/");
}

TEST_F(MainWindow, FailedHideOnCloseIsDroppedAndTheNextCloseTriesAgain)
{
    // The first hide fails, yet the answer is still false, so the window stays open and visible
    // instead of closing. only(1) lets the second request hide it.
    fake.fail("windows.hide", "no display", FailureSpec().only(1));
    EXPECT_EQ(fake.request_close("main"), false);
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_EQ(fake.request_close("main"), false);
    EXPECT_FALSE(fake.window("main")->visible);
}

TEST_F(MainWindow, ShowShowsThenFocuses)
{
    ASSERT_TRUE(hide_shell(fake, "main"));
    ASSERT_TRUE(hide_shell(fake, "main")); // hiding a hidden window is allowed
    fake.clear_calls();
    ASSERT_TRUE(show_main_window(fake));
    // The complete record, in order: the window is looked up, shown, then focused.
    EXPECT_THAT(fake.calls(), ElementsAre("windows.exists main", "windows.show main", "windows.focus main"));
    EXPECT_TRUE(fake.window("main")->focused);
    ASSERT_TRUE(show_main_window(fake)); // showing a shown window focuses it again
    EXPECT_THAT(fake.calls_of("windows.focus"), ElementsAre("windows.focus main", "windows.focus main"));
}

TEST_F(MainWindow, FailedShowSkipsTheFocus)
{
    ASSERT_TRUE(hide_shell(fake, "main"));
    // The failure has no limit on its count, and the cause is appended to the message after
    // "failed to show shell: ". Focus is never tried on a window that did not appear.
    fake.fail("windows.show", "no display");
    EXPECT_EQ(show_main_window(fake).error(), "failed to show shell: no display");
    EXPECT_TRUE(fake.calls_of("windows.focus").empty());
    EXPECT_FALSE(fake.window("main")->visible);
}

TEST_F(MainWindow, FailedFocusLeavesTheWindowShown)
{
    ASSERT_TRUE(hide_shell(fake, "main"));
    // Showing has already happened when focus fails; the error is returned but the window is not
    // hidden again.
    fake.fail("windows.focus", "not viewable");
    EXPECT_EQ(show_main_window(fake).error(), "failed to focus shell: not viewable");
    EXPECT_TRUE(fake.window("main")->visible);
}

TEST_F(MainWindow, HidingTheShellLeavesServiceWebviewsAlone)
{
    add_service();
    ASSERT_TRUE(hide_shell(fake, "main"));
    ASSERT_TRUE(show_main_window(fake));
    EXPECT_TRUE(fake.calls_of("webviews").empty());
    EXPECT_TRUE(fake.webview("svc_a")->visible);
}

TEST(MainWindowAbsent, ConfigureAndShowSucceedWithoutEffect)
{
    // A platform with no window added. Both functions ask once whether "main" exists and then
    // succeed without a further call, so a missing window is no error.
    platform::FakePlatform fake;
    EXPECT_TRUE(configure_main_window(fake));
    EXPECT_TRUE(show_main_window(fake));
    EXPECT_THAT(fake.calls(), ElementsAre("windows.exists main", "windows.exists main"));
}

// Uses HostTest directly, because the SetUp of MainWindow would already have installed the handler
// before the failure was set.
TEST_F(HostTest, ConfigureReportsAHandlerThatCannotBeInstalled)
{
    fake.fail("windows.set_close_handler", "window destroyed");
    EXPECT_EQ(
        configure_main_window(fake).error(), "failed to install the main window's close handler: window destroyed");
}

using Tray = HostTest;

TEST_F(Tray, IsBuiltWithItsMenuAndTheWindowIcon)
{
    // 32 by 32 pixels at four bytes each, red, green, blue and alpha, make the 4096 bytes.
    platform::Icon icon { 32, 32, std::vector<std::uint8_t>(4096, 0x7f) };
    fake.set_default_window_icon(icon);
    ASSERT_TRUE(setup_tray(fake));

    const auto& tray = fake.tray_settings();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "main");
    EXPECT_EQ(tray->tooltip, "Corvane");
    EXPECT_TRUE(tray->menu_on_left_click);
    // The order matters beyond looks: other tests find the do-not-disturb item by its index 2.
    ASSERT_EQ(tray->menu.size(), 4u);
    EXPECT_EQ(tray->menu[0].id, "show");
    EXPECT_EQ(tray->menu[0].text, "Show Corvane");
    EXPECT_EQ(tray->menu[0].accelerator, std::nullopt);
    EXPECT_EQ(tray->menu[1].id, "hide");
    EXPECT_EQ(tray->menu[1].text, "Hide");
    EXPECT_EQ(tray->menu[1].accelerator, std::nullopt);
    EXPECT_EQ(tray->menu[2].id, "dnd");
    EXPECT_EQ(tray->menu[2].text, "Do Not Disturb");
    // false and nullopt mean different things here: false is a tick item that is off, nullopt an
    // item with no tick at all, as the loop below expects of the other three.
    EXPECT_EQ(tray->menu[2].checked, false);
    EXPECT_EQ(tray->menu[3].id, "quit");
    EXPECT_EQ(tray->menu[3].text, "Quit");
    EXPECT_EQ(tray->menu[3].accelerator, "CmdOrCtrl+Q");
    for (std::size_t i : { 0u, 1u, 3u })
        EXPECT_EQ(tray->menu[i].checked, std::nullopt) << tray->menu[i].id;
    for (auto& item : tray->menu)
        EXPECT_TRUE(item.enabled) << item.id;
    ASSERT_TRUE(tray->icon);
    EXPECT_EQ(tray->icon->width, 32u);
    EXPECT_EQ(tray->icon->rgba, icon.rgba);
}

TEST_F(Tray, IsBuiltWithoutAnIconWhenThereIsNone)
{
    // No icon was set on the fake, and the tray must still be built, simply without one.
    ASSERT_TRUE(setup_tray(fake));
    ASSERT_TRUE(fake.tray_settings());
    EXPECT_FALSE(fake.tray_settings()->icon);
    EXPECT_EQ(fake.tray_settings()->tooltip, "Corvane");
}

TEST_F(Tray, BuildFailureIsReturnedUnchanged)
{
    // The platform's text comes back with nothing put in front, unlike the window functions, which
    // add "failed to ...".
    fake.fail("tray.build", "no status notifier host");
    EXPECT_EQ(setup_tray(fake).error(), "no status notifier host");
}

TEST_F(Tray, MenuShowsHidesAndQuits)
{
    ASSERT_TRUE(setup_tray(fake));
    ASSERT_TRUE(fake.choose_tray_item("hide"));
    EXPECT_FALSE(fake.window("main")->visible);
    // Hiding twice is harmless, so the menu needs no knowledge of the window's present state.
    ASSERT_TRUE(fake.choose_tray_item("hide"));
    EXPECT_FALSE(fake.window("main")->visible);
    ASSERT_TRUE(fake.choose_tray_item("show"));
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_TRUE(fake.window("main")->focused);
    EXPECT_TRUE(fake.exit_requests().empty());

    fake.clear_calls();
    // An id the menu doesn't have is ignored without a single platform call.
    ASSERT_TRUE(fake.choose_tray_item("settings"));
    EXPECT_TRUE(fake.calls().empty());

    ASSERT_TRUE(fake.choose_tray_item("quit"));
    // Exactly one exit was requested, with the code 0, and the earlier choices requested none.
    EXPECT_THAT(fake.exit_requests(), ElementsAre(0));
}

TEST_F(Tray, MenuFailuresAreDropped)
{
    ASSERT_TRUE(setup_tray(fake));
    ASSERT_TRUE(hide_shell(fake, "main"));
    fake.fail("windows.show", "no display");
    fake.fail("windows.hide", "no display");
    // on_tray_menu is called directly and gives nothing back, so a failure can be seen only in the
    // window's state: it stays hidden.
    on_tray_menu(fake, "show");
    EXPECT_FALSE(fake.window("main")->visible);
    // The failures are lifted so that the window can be shown again, which the second half needs:
    // a failed hide is visible only on a shown window.
    fake.clear_failures();
    ASSERT_TRUE(show_main_window(fake));
    fake.fail("windows.hide", "no display");
    on_tray_menu(fake, "hide");
    EXPECT_TRUE(fake.window("main")->visible);
}

TEST(TrayWithoutMainWindow, HideDoesNothing)
{
    // With no main window, hide and show each stop after asking whether it exists.
    platform::FakePlatform fake;
    on_tray_menu(fake, "hide");
    on_tray_menu(fake, "show");
    EXPECT_THAT(fake.calls(), ElementsAre("windows.exists main", "windows.exists main"));
}

} // namespace
} // namespace corvane::host
