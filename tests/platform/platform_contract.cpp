/*
 * Parameterized tests that hold a platform backend to one set of rules for windows, webviews,
 * folders, page actions, permissions, notifications and downloads. A test acts through platform(),
 * while harness() plays the outside world: it names the window, makes pages ask, notify or
 * download, and reports what can be observed. Changes to a webview are followed by settle() before
 * observe() reads them back. What a page causes arrives through an event handler, so those tests
 * install the handler first, trigger the page, then use wait_until() before they look at the
 * recorded events.
 */
#include "tests/platform/platform_contract.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::testing {

using platform::ChildWebview;
using platform::LogicalPosition;
using platform::LogicalSize;

// Builds settings for a webview inside the harness's window, ready to pass to add_child(). Tests
// compare against the rectangle set here, position 10, 20 and size 400 by 300, so changing it
// breaks their expectations. Callers may alter the returned copy first, for example to name
// another parent.
platform::ChildWebview PlatformContract::child(std::string label)
{
    ChildWebview settings;
    settings.parent = harness().window_label();
    settings.url = harness().start_url();
    settings.position = { 10, 20 };
    settings.size = { 400, 300 };
    settings.data_directory = harness().scratch() / label;
    // The folder is made under the harness's scratch directory, so the settings name a data
    // directory that already exists when the webview is added.
    std::filesystem::create_directories(settings.data_directory);
    settings.data_store_identifier[0] = static_cast<std::uint8_t>(label.size());
    // Accepts whatever address it is given, so this check does not stop a page from loading.
    settings.navigation_check = [](std::string_view) { return true; };
    // Moved last because the data directory and the identifier byte above are still computed from
    // label.
    settings.label = std::move(label);
    return settings;
}

namespace {

bool contains(const std::vector<std::string>& labels, std::string_view label)
{
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

} // namespace

// The window's own page counts as a webview and shares the window's label. Other tests build on
// this: the label cannot be taken by a child, and page actions on it are refused.
TEST_P(PlatformContract, WindowsPageWebviewIsListedUnderTheWindowsLabel)
{
    auto label = harness().window_label();
    EXPECT_TRUE(platform().windows().exists(label));
    EXPECT_TRUE(platform().webviews().exists(label));
    EXPECT_TRUE(contains(platform().webviews().labels(), label));
}

TEST_P(PlatformContract, AddedChildIsListedShownAtItsRectangle)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().settle();

    EXPECT_TRUE(platform().webviews().exists("svc_a"));
    EXPECT_TRUE(contains(platform().webviews().labels(), "svc_a"));
    auto seen = harness().observe("svc_a");
    // Stops the test if nothing was observed, because the lines below dereference the result.
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->visible);
    EXPECT_EQ(seen->position, (LogicalPosition { 10, 20 }));
    EXPECT_EQ(seen->size, (LogicalSize { 400, 300 }));
}

// A refused add must leave the first webview as it was. The second one asks for 50, 60, so a
// backend that moved or replaced the first would no longer show 10, 20.
TEST_P(PlatformContract, LabelIsUnique)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    auto second = child("svc_a");
    second.position = { 50, 60 };
    EXPECT_FALSE(platform().webviews().add_child(second));
    // The window's own webview holds its label as well.
    EXPECT_FALSE(platform().webviews().add_child(child(harness().window_label())));
    harness().settle();

    auto labels = platform().webviews().labels();
    // Counts entries instead of looking for one, since a refused add could still have left a
    // second svc_a in the list.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "svc_a"), 1);
    auto seen = harness().observe("svc_a");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->position, (LogicalPosition { 10, 20 }));
}

TEST_P(PlatformContract, ChildNeedsAnExistingParent)
{
    auto orphan = child("svc_orphan");
    orphan.parent = "no-such-window";
    auto added = platform().webviews().add_child(orphan);
    // The message is read on the next line, so the test goes on only when there is a failure to
    // read it from.
    ASSERT_FALSE(added);
    EXPECT_FALSE(added.error().empty());
    EXPECT_FALSE(platform().webviews().exists("svc_orphan"));
}

// svc_b and the window's own page are bystanders: closing svc_a must leave both in place. Adding
// svc_a again at the end shows that the label was released and not just hidden from the list.
TEST_P(PlatformContract, ClosedWebviewIsGoneAndItsLabelFree)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    ASSERT_TRUE(platform().webviews().add_child(child("svc_b")));
    ASSERT_TRUE(platform().webviews().close("svc_a"));
    harness().settle();

    EXPECT_FALSE(platform().webviews().exists("svc_a"));
    EXPECT_FALSE(contains(platform().webviews().labels(), "svc_a"));
    EXPECT_FALSE(harness().observe("svc_a"));
    EXPECT_TRUE(platform().webviews().exists("svc_b"));
    EXPECT_TRUE(platform().webviews().exists(harness().window_label()));
    // Closing is not repeatable: a second close of the same label reports failure, whereas a
    // second hide succeeds.
    EXPECT_FALSE(platform().webviews().close("svc_a"));

    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    EXPECT_TRUE(platform().webviews().exists("svc_a"));
}

TEST_P(PlatformContract, HiddenWebviewKeepsItsPageAndPlace)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().settle();
    // Taken before hiding, so that the address can be compared while the webview is hidden and
    // again once it is shown.
    auto before = harness().observe("svc_a");
    ASSERT_TRUE(before);

    ASSERT_TRUE(platform().webviews().hide("svc_a"));
    harness().settle();
    auto hidden = harness().observe("svc_a");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    EXPECT_EQ(hidden->url, before->url);
    EXPECT_TRUE(platform().webviews().exists("svc_a"));

    // Hiding twice is allowed, and moving a hidden webview leaves it hidden.
    EXPECT_TRUE(platform().webviews().hide("svc_a"));
    ASSERT_TRUE(platform().webviews().set_position("svc_a", { 0, 5 }));
    // The height has a half in it, so the size read back must still equal a logical size that is
    // not a whole number.
    ASSERT_TRUE(platform().webviews().set_size("svc_a", { 320, 240.5 }));
    harness().settle();
    hidden = harness().observe("svc_a");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    EXPECT_EQ(hidden->position, (LogicalPosition { 0, 5 }));
    EXPECT_EQ(hidden->size, (LogicalSize { 320, 240.5 }));

    ASSERT_TRUE(platform().webviews().show("svc_a"));
    ASSERT_TRUE(platform().webviews().focus("svc_a"));
    harness().settle();
    auto shown = harness().observe("svc_a");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(shown->url, before->url);
}

// One operation to try on an unknown label. The name appears in the failure message, because the
// call itself cannot be printed.
struct MissingWebviewCase {
    const char* name;
    std::function<Result<>(platform::Webviews&)> call;
};

// Runs the webview operations through one table, so a new operation needs just one more row. A row
// passes when the call fails and also gives a reason that is not empty.
TEST_P(PlatformContract, EveryWebviewOperationFailsOnAMissingLabel)
{
    const MissingWebviewCase cases[] = {
        { "set_position",
            [](auto& w) {
                return w.set_position("svc_none", { 1, 1 });
            } },
        { "set_size",
            [](auto& w) {
                return w.set_size("svc_none", { 400, 300 });
            } },
        { "show", [](auto& w) { return w.show("svc_none"); } },
        { "hide", [](auto& w) { return w.hide("svc_none"); } },
        { "focus", [](auto& w) { return w.focus("svc_none"); } },
        { "close", [](auto& w) { return w.close("svc_none"); } },
        { "act", [](auto& w) { return w.act("svc_none", platform::Reload {}); } },
    };
    for (auto& c : cases) {
        auto outcome = c.call(platform().webviews());
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_FALSE(outcome.error().empty()) << c.name;
    }
    // None of the failed calls may have created a webview under the label as a side effect.
    EXPECT_FALSE(platform().webviews().exists("svc_none"));
}

TEST_P(PlatformContract, WindowHidesAndShows)
{
    auto label = harness().window_label();
    EXPECT_EQ(platform().windows().is_visible(label), true);
    ASSERT_TRUE(platform().windows().hide(label));
    // Hiding a window that is already hidden must succeed, and the single show below must be
    // enough to undo both.
    ASSERT_TRUE(platform().windows().hide(label));
    harness().settle();
    EXPECT_EQ(platform().windows().is_visible(label), false);
    ASSERT_TRUE(platform().windows().show(label));
    ASSERT_TRUE(platform().windows().focus(label));
    harness().settle();
    EXPECT_EQ(platform().windows().is_visible(label), true);
    // Checks that setting a count and clearing it with nullopt are both accepted, not what the
    // desktop draws.
    EXPECT_TRUE(platform().windows().set_badge(label, 7));
    EXPECT_TRUE(platform().windows().set_badge(label, std::nullopt));
}

// The window counterpart of the webview table above. It checks the failure alone and does not look
// at the error text.
TEST_P(PlatformContract, EveryWindowOperationFailsOnAMissingLabel)
{
    auto& windows = platform().windows();
    EXPECT_FALSE(windows.exists("no-such-window"));
    EXPECT_FALSE(windows.is_visible("no-such-window"));
    EXPECT_FALSE(windows.show("no-such-window"));
    EXPECT_FALSE(windows.hide("no-such-window"));
    EXPECT_FALSE(windows.focus("no-such-window"));
    EXPECT_FALSE(windows.set_close_handler("no-such-window", [](platform::CloseRequest&) {}));
    EXPECT_FALSE(windows.set_badge("no-such-window", 1));
}

// The handler runs when the harness simulates a close. It counts the calls and prevents the close,
// so the window must still exist afterwards, and one request must reach the handler exactly once.
TEST_P(PlatformContract, CloseHandlerThatPreventsKeepsTheWindow)
{
    auto label = harness().window_label();
    int requests = 0;
    ASSERT_TRUE(platform().windows().set_close_handler(label, [&](platform::CloseRequest& request) {
        ++requests;
        request.prevent_close();
    }));
    auto closed = harness().request_close(label);
    // An empty result means the backend cannot simulate a close, and the test ends here as
    // skipped. Otherwise the value inside tells whether the window closed, which is why it is
    // dereferenced below.
    if (!closed)
        GTEST_SKIP() << "this backend cannot simulate a close request";
    harness().settle();
    EXPECT_FALSE(*closed);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(platform().windows().exists(label));
}

TEST_P(PlatformContract, PathsNameTwoFolders)
{
    auto config_dir = platform().paths().app_config_dir();
    auto data_dir = platform().paths().app_data_dir();
    ASSERT_TRUE(config_dir) << config_dir.error();
    ASSERT_TRUE(data_dir) << data_dir.error();
    EXPECT_TRUE(config_dir->is_absolute());
    EXPECT_TRUE(data_dir->is_absolute());
    // The two folders must differ, so that configuration and data do not end up in the same place.
    EXPECT_NE(*config_dir, *data_dir);
}

TEST_P(PlatformContract, PageActionsReachChildWebviewsOnly)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().settle();
    // Each element is wrapped in PageAction so that the braced list has a single element type. The
    // checks cover acceptance, not the effect on the page. A failure prints the variant index,
    // which is the same for both Find entries, the one with a word and the empty one.
    for (const platform::PageAction& action :
        { platform::PageAction { platform::Reload {} }, platform::PageAction { platform::GoBack {} },
            platform::PageAction { platform::GoForward {} }, platform::PageAction { platform::SetZoom { 1.5 } },
            platform::PageAction { platform::SetUserAgent { "x" } },
            platform::PageAction { platform::Find { "word", false } }, platform::PageAction { platform::Find {} } })
        EXPECT_TRUE(platform().webviews().act("svc_a", action)) << action.index();
    harness().settle();

    // The window's page is listed as a webview, yet an action on it must fail with a reason.
    auto refused = platform().webviews().act(harness().window_label(), platform::Reload {});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

// What service pages did, as the event handler heard of it.
struct HeardEvent {
    // An owned copy, because the handler receives the label as a string_view and the tests read it
    // after the handler has returned.
    std::string label;
    platform::WebviewEvent event;
};

// Picks the events of one kind, with their labels, in the order they were heard. From a start, a
// progress and a finish, of_kind<DownloadFinished> returns one pair. The pairs are copies, so they
// stay valid when more events are added to heard.
template <class Kind> std::vector<std::pair<std::string, Kind>> of_kind(const std::vector<HeardEvent>& heard)
{
    std::vector<std::pair<std::string, Kind>> found;
    for (const auto& one : heard) {
        if (const auto* kind = std::get_if<Kind>(&one.event))
            found.emplace_back(one.label, *kind);
    }
    return found;
}

TEST_P(PlatformContract, APermissionRequestWaitsForOneAnswerFromItsOwnWebview)
{
    std::vector<HeardEvent> heard;
    platform().webviews().set_event_handler([&](std::string_view label, const platform::WebviewEvent& event) {
        heard.push_back({ std::string(label), event });
    });
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    ASSERT_TRUE(platform().webviews().add_child(child("svc_b")));
    harness().page_asks_for_location("svc_a");
    // Must hold before front() is called below, which needs a list that is not empty.
    ASSERT_TRUE(harness().wait_until([&] { return !of_kind<platform::PermissionRequested>(heard).empty(); }));

    auto [label, request] = of_kind<platform::PermissionRequested>(heard).front();
    EXPECT_EQ(label, "svc_a");
    EXPECT_EQ(request.kind, platform::PermissionKind::geolocation);
    EXPECT_NE(request.request_id, 0u);
    auto& webviews = platform().webviews();
    using platform::PermissionAnswer;
    // A wrong webview and a wrong id are tried first. Neither may use up the request, which the
    // accepted answer after them confirms.
    EXPECT_FALSE(webviews.answer_permission("svc_b", request.request_id, PermissionAnswer::allow));
    EXPECT_FALSE(webviews.answer_permission("svc_a", request.request_id + 1, PermissionAnswer::allow));
    EXPECT_TRUE(webviews.answer_permission("svc_a", request.request_id, PermissionAnswer::deny));
    // Answered once, it waits no more.
    EXPECT_FALSE(webviews.answer_permission("svc_a", request.request_id, PermissionAnswer::allow));
}

// The id is kept from before the close and used on a new webview with the same label. Matching by
// label alone would not be enough here: the old request must be gone.
TEST_P(PlatformContract, ClosingAWebviewRefusesTheRequestsItLeavesWaiting)
{
    std::vector<HeardEvent> heard;
    platform().webviews().set_event_handler([&](std::string_view label, const platform::WebviewEvent& event) {
        heard.push_back({ std::string(label), event });
    });
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().page_asks_for_location("svc_a");
    ASSERT_TRUE(harness().wait_until([&] { return !of_kind<platform::PermissionRequested>(heard).empty(); }));
    auto request = of_kind<platform::PermissionRequested>(heard).front().second;

    ASSERT_TRUE(platform().webviews().close("svc_a"));
    // A new webview under the same label has nothing waiting.
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    EXPECT_FALSE(
        platform().webviews().answer_permission("svc_a", request.request_id, platform::PermissionAnswer::allow));
}

// The handler itself tries to deliver and click, since delivery is allowed just while the show is
// being handled. It records the outcomes as text, and the test body compares the whole sequence
// afterwards.
TEST_P(PlatformContract, ANotificationIsDeliveredOnlyWhileItsShowIsHandledAndOnlyOnce)
{
    auto& webviews = platform().webviews();
    std::vector<std::pair<std::string, platform::NotificationShown>> shown;
    std::vector<std::string> outcomes;
    // Turns a result into text. Callers cut it to six characters, so "failed: " plus a reason
    // becomes "failed", while the shorter "ok" stays whole and the backend's wording does not
    // matter.
    auto outcome = [](const Result<>& done) { return done ? std::string("ok") : "failed: " + done.error(); };
    webviews.set_event_handler([&](std::string_view label, const platform::WebviewEvent& event) {
        const auto* notification = std::get_if<platform::NotificationShown>(&event);
        if (!notification)
            return;
        // Recorded before the size check below, so the first notification sees a size of 1 and
        // goes on to delivery, while the second sees 2 and returns.
        shown.emplace_back(label, *notification);
        auto id = notification->notification_id;
        // The first one goes to the desktop; the second stays with the page.
        if (shown.size() > 1)
            return;
        outcomes.push_back("click before: " + outcome(webviews.click_notification(label, id)).substr(0, 6));
        platform::DesktopNotification desktop { "Service: " + notification->title, notification->body };
        outcomes.push_back("deliver: " + outcome(webviews.deliver_notification(label, id, desktop)).substr(0, 6));
        outcomes.push_back("again: " + outcome(webviews.deliver_notification(label, id, desktop)).substr(0, 6));
        outcomes.push_back("click: " + outcome(webviews.click_notification(label, id)).substr(0, 6));
    });
    auto settings = child("svc_a");
    // Set on the settings, not on the webview, so the webview added again at the end has
    // notifications on as well.
    settings.preferences.notifications = true;
    ASSERT_TRUE(webviews.add_child(settings));
    harness().page_notifies("svc_a", "Hello", "First");
    // Waits for the first notification before the page sends the second, which fixes which one is
    // delivered and makes the indexes below reliable.
    ASSERT_TRUE(harness().wait_until([&] { return shown.size() == 1; }));
    harness().page_notifies("svc_a", "Hello", "Second");
    ASSERT_TRUE(harness().wait_until([&] { return shown.size() == 2; }));

    EXPECT_EQ(shown[0].first, "svc_a");
    EXPECT_EQ(shown[0].second.title, "Hello");
    EXPECT_EQ(shown[0].second.body, "First");
    // Both have the same title and come from the same webview, so the id is what tells them apart.
    EXPECT_NE(shown[0].second.notification_id, shown[1].second.notification_id);
    // Only a delivered notification can be clicked, and it is delivered once.
    EXPECT_EQ(
        outcomes, (std::vector<std::string> { "click before: failed", "deliver: ok", "again: failed", "click: ok" }));
    // Once its show was handled, a notification the host let go can be neither delivered nor
    // clicked.
    auto second = shown[1].second.notification_id;
    EXPECT_FALSE(webviews.deliver_notification("svc_a", second, { "Service: Hello", "Second" }));
    EXPECT_FALSE(webviews.click_notification("svc_a", second));

    // A webview that closes takes its notifications with it, even when its label comes back.
    ASSERT_TRUE(webviews.close("svc_a"));
    ASSERT_TRUE(webviews.add_child(settings));
    // This id was clicked successfully in the handler, so a failure now comes from the close and
    // not from a notification that was never delivered.
    EXPECT_FALSE(webviews.click_notification("svc_a", shown[0].second.notification_id));
}

TEST_P(PlatformContract, ADownloadReportsItsStartAndEndAndOnlyAFinishedOneOpens)
{
    std::vector<HeardEvent> heard;
    platform().webviews().set_event_handler([&](std::string_view label, const platform::WebviewEvent& event) {
        heard.push_back({ std::string(label), event });
    });
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().page_downloads("svc_a", "report.txt");
    // Waits for the finish, after which the start must already be in the list.
    ASSERT_TRUE(harness().wait_until([&] { return !of_kind<platform::DownloadFinished>(heard).empty(); }));

    auto started = of_kind<platform::DownloadStarted>(heard);
    auto finished = of_kind<platform::DownloadFinished>(heard);
    // The sizes are asserted because the checks below index element 0 of both lists.
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(of_kind<platform::DownloadFailed>(heard).empty());
    EXPECT_EQ(started[0].first, "svc_a");
    EXPECT_EQ(finished[0].first, "svc_a");
    EXPECT_EQ(started[0].second.download, finished[0].second.download);
    EXPECT_EQ(started[0].second.file_name, "report.txt");
    // The name it got: the one it was meant to get, or that name numbered beside a file that
    // was there before.
    EXPECT_EQ(finished[0].second.file_name.rfind("report", 0), 0u) << finished[0].second.file_name;
    // Every event of the download comes between its start and its end.
    std::size_t first = heard.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        bool download = std::holds_alternative<platform::DownloadStarted>(heard[i].event)
            || std::holds_alternative<platform::DownloadProgress>(heard[i].event)
            || std::holds_alternative<platform::DownloadFinished>(heard[i].event);
        if (download) {
            first = std::min(first, i);
            last = i;
        }
    }
    EXPECT_TRUE(std::holds_alternative<platform::DownloadStarted>(heard[first].event));
    EXPECT_TRUE(std::holds_alternative<platform::DownloadFinished>(heard[last].event));

    // One above the id of the single download heard of here, so it stands for a download that has
    // not finished. Opening the file and opening its folder must both refuse it.
    auto unknown = finished[0].second.download + 1;
    EXPECT_FALSE(platform().open_download(unknown, platform::DownloadPlace::file));
    EXPECT_FALSE(platform().open_download(unknown, platform::DownloadPlace::folder));
}

} // namespace corvane::testing
