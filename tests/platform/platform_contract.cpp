#include "tests/platform/platform_contract.h"

#include <algorithm>
#include <filesystem>

namespace corvane::testing {

using platform::ChildWebview;
using platform::LogicalPosition;
using platform::LogicalSize;

platform::ChildWebview PlatformContract::child(std::string label)
{
    ChildWebview settings;
    settings.parent = harness().window_label();
    settings.url = harness().start_url();
    settings.position = { 10, 20 };
    settings.size = { 400, 300 };
    settings.data_directory = harness().scratch() / label;
    std::filesystem::create_directories(settings.data_directory);
    settings.data_store_identifier[0] = static_cast<std::uint8_t>(label.size());
    settings.navigation_check = [](std::string_view) { return true; };
    settings.label = std::move(label);
    return settings;
}

namespace {

bool contains(const std::vector<std::string>& labels, std::string_view label)
{
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

} // namespace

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
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->visible);
    EXPECT_EQ(seen->position, (LogicalPosition { 10, 20 }));
    EXPECT_EQ(seen->size, (LogicalSize { 400, 300 }));
}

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
    ASSERT_FALSE(added);
    EXPECT_FALSE(added.error().empty());
    EXPECT_FALSE(platform().webviews().exists("svc_orphan"));
}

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
    EXPECT_FALSE(platform().webviews().close("svc_a"));

    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    EXPECT_TRUE(platform().webviews().exists("svc_a"));
}

TEST_P(PlatformContract, HiddenWebviewKeepsItsPageAndPlace)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().settle();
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

struct MissingWebviewCase {
    const char* name;
    std::function<Result<>(platform::Webviews&)> call;
};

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
    EXPECT_FALSE(platform().webviews().exists("svc_none"));
}

TEST_P(PlatformContract, WindowHidesAndShows)
{
    auto label = harness().window_label();
    EXPECT_EQ(platform().windows().is_visible(label), true);
    ASSERT_TRUE(platform().windows().hide(label));
    ASSERT_TRUE(platform().windows().hide(label));
    harness().settle();
    EXPECT_EQ(platform().windows().is_visible(label), false);
    ASSERT_TRUE(platform().windows().show(label));
    ASSERT_TRUE(platform().windows().focus(label));
    harness().settle();
    EXPECT_EQ(platform().windows().is_visible(label), true);
    EXPECT_TRUE(platform().windows().set_badge(label, 7));
    EXPECT_TRUE(platform().windows().set_badge(label, std::nullopt));
}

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

TEST_P(PlatformContract, CloseHandlerThatPreventsKeepsTheWindow)
{
    auto label = harness().window_label();
    int requests = 0;
    ASSERT_TRUE(platform().windows().set_close_handler(label, [&](platform::CloseRequest& request) {
        ++requests;
        request.prevent_close();
    }));
    auto closed = harness().request_close(label);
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
    EXPECT_NE(*config_dir, *data_dir);
}

TEST_P(PlatformContract, PageActionsReachChildWebviewsOnly)
{
    ASSERT_TRUE(platform().webviews().add_child(child("svc_a")));
    harness().settle();
    for (const platform::PageAction& action :
        { platform::PageAction { platform::Reload {} }, platform::PageAction { platform::GoBack {} },
            platform::PageAction { platform::GoForward {} }, platform::PageAction { platform::SetZoom { 1.5 } },
            platform::PageAction { platform::SetUserAgent { "x" } },
            platform::PageAction { platform::Find { "word", false } }, platform::PageAction { platform::Find {} } })
        EXPECT_TRUE(platform().webviews().act("svc_a", action)) << action.index();
    harness().settle();

    auto refused = platform().webviews().act(harness().window_label(), platform::Reload {});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

} // namespace corvane::testing
