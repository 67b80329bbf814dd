/*
 * Runs the commands that close service webviews against the in-memory platform and checks both the
 * answer and what is left behind. A test opens services through the fixture, may arm a failure or
 * a page that asks to stay, then calls a command and reads the fake's webviews and recorded calls.
 * Closing by request goes straight to the webview, while the hub's own attempt puts a question to
 * the page first. In both cases the data folder belongs to the service and is meant to outlive its
 * webview.
 */
#include "services/hibernation.h"

#include "tests/services/service_fixture.h"

#include <gmock/gmock.h>

namespace corvane::services {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using Hibernation = ServiceTest;

TEST_F(Hibernation, ClosesAShownOrParkedWebviewAndKeepsItsData)
{
    open({ "a", "b" });
    auto cold = hibernate_service(fake, "a"); // parked by the show of b
    ASSERT_TRUE(cold) << cold.error();
    // The JSON is compared up to the value of dataDir, since that path depends on the fixture's
    // root and is checked by itself below.
    EXPECT_THAT(json::write_compact(*cold),
        ::testing::StartsWith(R"({"id":"a","label":"svc_a","status":"cold","coldStart":false,"dataDir":)"));
    EXPECT_EQ(cold->dataDir, (root() / "a").string());
    EXPECT_FALSE(fake.webviews().exists("svc_a"));
    EXPECT_TRUE(std::filesystem::is_directory(root() / "a"));

    ASSERT_TRUE(hibernate_service(fake, "b"));
    EXPECT_THAT(fake.webview_labels(), ElementsAre("main"));
}

TEST_F(Hibernation, AllClosesEveryServiceWebviewAndNothingElse)
{
    // With no service open the sweep succeeds without a single close, even though the window's own
    // webview exists.
    EXPECT_TRUE(hibernate_all_services(fake));
    EXPECT_TRUE(fake.calls_of("webviews.close").empty());

    open({ "a", "b", "c" });
    // This label lacks the svc_ prefix, so the sweep has to pass it by.
    fake.add_window("other");
    ASSERT_TRUE(hibernate_all_services(fake));
    EXPECT_THAT(fake.webview_labels(), UnorderedElementsAre("main", "other"));
    EXPECT_THAT(fake.calls_of("webviews.close"),
        UnorderedElementsAre("webviews.close svc_a", "webviews.close svc_b", "webviews.close svc_c"));
    for (auto* id : { "a", "b", "c" }) {
        EXPECT_EQ(park_service(fake, id)->status, "cold");
        EXPECT_EQ(resize_service(fake, id, {})->status, "cold");
        EXPECT_EQ(hibernate_service(fake, id)->status, "cold");
        EXPECT_TRUE(std::filesystem::is_directory(root() / id));
    }
}

TEST_F(Hibernation, AllStopsAtTheFirstFailingClose)
{
    open({ "a", "b", "c" });
    // The first close, svc_a, goes through and the next, svc_b, fails. A close of svc_c would
    // succeed again, so its survival shows that the sweep ended at the error.
    fake.fail("webviews.close", "busy", platform::FailureSpec().after(1).only(1));

    auto outcome = hibernate_all_services(fake);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "failed to close svc_b: busy");
    EXPECT_THAT(fake.webview_labels(), ElementsAre("main", "svc_b", "svc_c"));
}

// The hibernation the hub decides by itself asks the page first: one that asks to stay keeps its
// webview (and says so in the answer), one that lets go is closed as the user's hibernation
// closes it, and a service without a webview is simply cold.
TEST_F(Hibernation, TheHubsOwnHibernationKeepsAPageThatAsksToStay)
{
    open({ "a", "b" });
    ASSERT_TRUE(fake.set_objects_to_unload("svc_a", true));

    auto kept = try_hibernate_service(fake, "a");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->status, "warm-kept");
    EXPECT_FALSE(kept->coldStart);
    EXPECT_NE(fake.webview("svc_a"), nullptr);
    EXPECT_TRUE(fake.calls_of("webviews.close").empty());

    auto closed = try_hibernate_service(fake, "b");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->status, "cold");
    EXPECT_EQ(fake.webview("svc_b"), nullptr);
    EXPECT_THAT(
        fake.calls_of("webviews.try_close"), ElementsAre("webviews.try_close svc_a", "webviews.try_close svc_b"));
    // Letting go leaves both a try_close and a close record for svc_b; svc_a has just the
    // question.
    EXPECT_THAT(fake.calls_of("webviews.close"), ElementsAre("webviews.close svc_b"));

    EXPECT_EQ(try_hibernate_service(fake, "b")->status, "cold");
    EXPECT_EQ(try_hibernate_service(fake, "never-opened")->status, "cold");
    // The user's own hibernation does not ask.
    EXPECT_EQ(hibernate_service(fake, "a")->status, "cold");
    EXPECT_EQ(fake.webview("svc_a"), nullptr);
}

TEST_F(Hibernation, TheHubsOwnHibernationReportsAFailureAndKeepsTheWebview)
{
    open({ "a" });
    fake.fail("webviews.try_close", "engine gone");
    auto outcome = try_hibernate_service(fake, "a");
    ASSERT_FALSE(outcome);
    // The wording matches a failed hibernation by the user, whichever of the two calls broke.
    EXPECT_EQ(outcome.error(), "failed to hibernate service webview: engine gone");
    EXPECT_NE(fake.webview("svc_a"), nullptr);
    EXPECT_EQ(try_hibernate_service(fake, "../a").error(),
        "service id '../a' must contain only ASCII letters, numbers, dashes, or underscores");
}

} // namespace
} // namespace corvane::services
