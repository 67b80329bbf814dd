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
    EXPECT_TRUE(hibernate_all_services(fake));
    EXPECT_TRUE(fake.calls_of("webviews.close").empty());

    open({ "a", "b", "c" });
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
    fake.fail("webviews.close", "busy", platform::FailureSpec().after(1).only(1));

    auto outcome = hibernate_all_services(fake);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "failed to close svc_b: busy");
    EXPECT_THAT(fake.webview_labels(), ElementsAre("main", "svc_b", "svc_c"));
}

} // namespace
} // namespace corvane::services
