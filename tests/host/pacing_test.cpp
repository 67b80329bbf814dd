#include "host/app.h"
#include "host/bridge.h"
#include "host/pacing.h"
#include "host/tray.h"
#include "tests/host/host_fixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// One step of a pacer's life: a value offered at a time, or the wake-up it asked for.
struct Step {
    int at_ms;
    std::optional<int> offered; // none: the wake-up
};

struct PacerCase {
    const char* name;
    Repeats repeats;
    std::vector<Step> steps;
    // What was passed on, as "value@ms", in order.
    std::vector<std::string> passed;
};

void PrintTo(const PacerCase& c, std::ostream* out) { *out << c.name; }

class Pacers : public ::testing::TestWithParam<PacerCase> { };

// The pacer against a clock of the test's own, with an interval of 100 ms. A wake-up asked for
// is checked to be due at the end of the interval of the last value passed on.
TEST_P(Pacers, PassTheFirstAtOnceAndTheLastAtTheEndOfItsInterval)
{
    const auto start = PacingClock::time_point {};
    Pacer<int> pacer(100ms, GetParam().repeats);
    std::vector<std::string> passed;
    std::optional<int> wake_ms;
    int last_pass_ms = 0;
    for (const auto& step : GetParam().steps) {
        auto now = start + std::chrono::milliseconds(step.at_ms);
        if (step.offered) {
            auto offer = pacer.offer(*step.offered, now);
            if (offer.pass_now) {
                passed.push_back(std::to_string(*step.offered) + "@" + std::to_string(step.at_ms));
                last_pass_ms = step.at_ms;
            }
            if (offer.wake_at) {
                EXPECT_FALSE(wake_ms) << "a second wake-up while one is pending";
                wake_ms = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*offer.wake_at - start).count());
                EXPECT_EQ(*wake_ms, last_pass_ms + 100);
            }
        } else {
            ASSERT_TRUE(wake_ms) << "no wake-up was asked for";
            EXPECT_EQ(step.at_ms, *wake_ms);
            wake_ms.reset();
            if (auto due = pacer.due(now)) {
                passed.push_back(std::to_string(*due) + "@" + std::to_string(step.at_ms));
                last_pass_ms = step.at_ms;
            }
        }
    }
    EXPECT_FALSE(wake_ms) << "a wake-up was left pending";
    EXPECT_EQ(passed, GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(Pacing, Pacers,
    ::testing::Values(PacerCase { "spaced_out_values_all_pass_at_once", Repeats::pass,
                          { { 0, 1 }, { 100, 2 }, { 350, 3 } }, { "1@0", "2@100", "3@350" } },
        // A burst: the first at once, the last of the rest at the end of the interval.
        PacerCase { "a_burst_passes_its_first_and_its_last", Repeats::pass,
            { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 50, 4 }, { 100, std::nullopt } }, { "1@0", "4@100" } },
        // A flood: one value per interval, and the flood's last value once it stops.
        PacerCase { "a_flood_passes_one_per_interval", Repeats::pass,
            { { 0, 1 }, { 10, 2 }, { 100, std::nullopt }, { 110, 3 }, { 150, 4 }, { 200, std::nullopt }, { 210, 5 },
                { 300, std::nullopt } },
            { "1@0", "2@100", "4@200", "5@300" } },
        // After a wake-up that passed a value, the next value waits for its own interval.
        PacerCase { "after_a_wake_up_the_interval_starts_again", Repeats::pass,
            { { 0, 1 }, { 10, 2 }, { 100, std::nullopt }, { 150, 3 }, { 200, std::nullopt } },
            { "1@0", "2@100", "3@200" } },
        PacerCase { "repeats_pass_when_asked_to", Repeats::pass, { { 0, 1 }, { 200, 1 } }, { "1@0", "1@200" } },
        // The same value again is no change; nor is a burst that ends where it began.
        PacerCase { "repeats_are_skipped_when_asked_to", Repeats::skip,
            { { 0, 1 }, { 200, 1 }, { 210, 2 }, { 220, 1 }, { 230, 2 }, { 310, std::nullopt }, { 500, 2 }, { 510, 3 } },
            { "1@0", "2@210", "3@510" } }),
    [](const ::testing::TestParamInfo<PacerCase>& param) { return std::string(param.param.name); });

TEST(Pacer, AValueThatDidNotArriveIsSentAgain)
{
    Pacer<int> pacer(100ms, Repeats::skip);
    const auto start = PacingClock::time_point {};
    EXPECT_TRUE(pacer.offer(1, start).pass_now);
    pacer.forget();
    EXPECT_TRUE(pacer.offer(1, start + 200ms).pass_now);
}

class PacedEvents : public HostTest {
protected:
    PacedEvents()
    {
        EXPECT_TRUE(setup(fake));
        for (auto label : { "svc_mail", "svc_chat" }) {
            platform::ChildWebview service;
            service.label = label;
            service.parent = "main";
            EXPECT_TRUE(fake.webviews().add_child(service));
        }
    }

    std::vector<std::string> titles_received()
    {
        std::vector<std::string> titles;
        for (const auto& event : fake.shell_events()) {
            auto payload = json::parse(event.payload_json);
            if (event.name == "service-title-changed" && payload) {
                auto title = json::read<ServiceTitleChanged>(*payload);
                if (title)
                    titles.push_back(title->id + " " + title->title);
            }
        }
        return titles;
    }
};

// A page that changes its title every millisecond for a second reaches the shell page a few
// times a second, and its last title always arrives.
TEST_F(PacedEvents, ATitleFloodReachesTheShellPageAFewTimesASecondAndEndsOnItsLastTitle)
{
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(
            fake.raise_webview_event("svc_mail", platform::TitleChanged { "(" + std::to_string(i) + ") Inbox" }));
        fake.advance_clock(1ms);
    }
    EXPECT_LE(titles_received().size(), 1000u / title_interval.count() + 1);
    EXPECT_GE(titles_received().size(), 1000u / title_interval.count());
    fake.advance_clock(title_interval);
    auto titles = titles_received();
    EXPECT_EQ(titles.front(), "mail (1) Inbox");
    EXPECT_EQ(titles.back(), "mail (1000) Inbox");
    EXPECT_EQ(fake.pending_tasks(), 0u);
}

TEST_F(PacedEvents, EachServiceIsPacedOnItsOwn)
{
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "a" }));
    ASSERT_TRUE(fake.raise_webview_event("svc_chat", platform::TitleChanged { "b" }));
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "c" }));
    EXPECT_THAT(titles_received(), ElementsAre("mail a", "chat b"));
    fake.advance_clock(title_interval);
    EXPECT_THAT(titles_received(), ElementsAre("mail a", "chat b", "mail c"));
}

// Weeks of services added, woken and removed: the pacing keeps only the services heard from
// within the last interval, and one that was let go is paced afresh.
TEST_F(PacedEvents, QuietServicesLeaveNothingBehind)
{
    auto pacing = std::make_shared<Pacing>();
    for (int i = 0; i < 100; ++i)
        pacing->title_changed(fake, "svc" + std::to_string(i), "a");
    pacing->title_changed(fake, "svc0", "b"); // held for the end of its interval
    EXPECT_EQ(pacing->paced_services(), 100u);
    fake.advance_clock(title_interval); // "b" goes
    fake.advance_clock(title_interval);
    pacing->title_changed(fake, "svc1", "c");
    EXPECT_EQ(pacing->paced_services(), 1u);
    auto titles = titles_received();
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[titles.size() - 2], "svc0 b");
    EXPECT_EQ(titles.back(), "svc1 c");
}

TEST_F(PacedEvents, AWakeUpAfterTheHostIsGoneDoesNothing)
{
    {
        auto pacing = std::make_shared<Pacing>();
        pacing->title_changed(fake, "mail", "a");
        pacing->title_changed(fake, "mail", "b");
    }
    fake.advance_clock(title_interval);
    EXPECT_THAT(titles_received(), ElementsAre("mail a"));
}

// The badge: only changes reach the desktop, at most a few times a second, the last always.
TEST_F(PacedEvents, TheBadgeGoesOutOnChangesAFewTimesASecondAndEndsOnTheLastCount)
{
    auto pacing = std::make_shared<Pacing>();
    auto badge = [&](std::int64_t count) {
        return handle_call(fake, call("set_app_badge", "{\"count\":" + std::to_string(count) + "}"), pacing.get());
    };
    fake.clear_calls();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(badge(1 + i % 3), "null");
        fake.advance_clock(1ms);
    }
    EXPECT_LE(fake.calls_of("windows.set_badge").size(), 1000u / badge_interval.count() + 1);
    fake.advance_clock(badge_interval);
    EXPECT_EQ(fake.window("main")->badge, std::optional<std::int64_t>(1 + 999 % 3));

    // The same count again sends nothing, even much later; a change does.
    fake.clear_calls();
    fake.advance_clock(10s);
    ASSERT_EQ(badge(1 + 999 % 3), "null");
    EXPECT_TRUE(fake.calls_of("windows.set_badge").empty());
    ASSERT_EQ(badge(0), "null");
    EXPECT_THAT(fake.calls_of("windows.set_badge"), ElementsAre("windows.set_badge main none"));
}

// A shell page loaded again after its process ended runs its start-up, badge included: that first
// badge goes out even with the count unchanged.
TEST_F(PacedEvents, AShellPageLoadedAgainSendsItsFirstBadgeEvenWhenUnchanged)
{
    auto pacing = std::make_shared<Pacing>();
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":3})"), pacing.get()), "null");
    fake.advance_clock(10s);
    fake.clear_calls();
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":3})"), pacing.get()), "null");
    EXPECT_TRUE(fake.calls_of("windows.set_badge").empty());

    fake.set_shell_page_restarts(1);
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":3})"), pacing.get()), "null");
    EXPECT_THAT(fake.calls_of("windows.set_badge"), ElementsAre("windows.set_badge main 3"));
    fake.advance_clock(10s);
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":3})"), pacing.get()), "null");
    EXPECT_THAT(fake.calls_of("windows.set_badge"), ElementsAre("windows.set_badge main 3"));
}

// No badge is a value like any other: the first one, and one after a failed send, go out.
TEST_F(PacedEvents, NoBadgeGoesOutFirstAndAgainAfterAFailure)
{
    auto pacing = std::make_shared<Pacing>();
    fake.clear_calls();
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":0})"), pacing.get()), "null");
    EXPECT_THAT(fake.calls_of("windows.set_badge"), ElementsAre("windows.set_badge main none"));

    fake.advance_clock(badge_interval);
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":2})"), pacing.get()), "null");
    fake.advance_clock(badge_interval);
    fake.fail("windows.set_badge", "no session bus", platform::FailureSpec().only(1));
    EXPECT_FALSE(handle_call(fake, call("set_app_badge", R"({"count":0})"), pacing.get()));
    fake.advance_clock(badge_interval);
    fake.clear_calls();
    ASSERT_EQ(handle_call(fake, call("set_app_badge", R"({"count":0})"), pacing.get()), "null");
    EXPECT_THAT(fake.calls_of("windows.set_badge"), ElementsAre("windows.set_badge main none"));
}

TEST_F(PacedEvents, ABadgeThatFailedIsReportedAndSentAgain)
{
    auto pacing = std::make_shared<Pacing>();
    fake.fail("windows.set_badge", "no session bus", platform::FailureSpec().only(1));
    EXPECT_EQ(handle_call(fake, call("set_app_badge", R"({"count":3})"), pacing.get()).error(),
        "failed to set app badge: no session bus");
    fake.advance_clock(badge_interval);
    EXPECT_EQ(handle_call(fake, call("set_app_badge", R"({"count":3})"), pacing.get()), "null");
    EXPECT_EQ(fake.window("main")->badge, std::optional<std::int64_t>(3));
}

} // namespace
} // namespace corvane::host
