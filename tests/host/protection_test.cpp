// What the shell page learns for deciding whether a service may be hibernated, and what it may
// ask for background work: the activity of service pages, memory pressure, the session's lock
// and power state, and the commands that hibernate by the hub's own decision and start a
// service out of sight.

#include "host/app.h"
#include "host/bridge.h"
#include "tests/host/host_fixture.h"
#include "json/json.h"

#include <gmock/gmock.h>

namespace corvane::host {
namespace {

using ::testing::ElementsAre;

class Protection : public HostTest {
protected:
    Protection()
    {
        // The host as it runs: the handlers of service pages and of memory pressure installed.
        EXPECT_TRUE(setup(fake));
        platform::ChildWebview service;
        service.label = "svc_chat";
        service.parent = "main";
        EXPECT_TRUE(fake.webviews().add_child(service));
    }

    std::vector<std::string> events_named(std::string_view name) const
    {
        std::vector<std::string> payloads;
        for (const auto& event : fake.shell_events()) {
            if (event.name == name)
                payloads.push_back(event.payload_json);
        }
        return payloads;
    }
};

TEST_F(Protection, ActivityOfAServicePageReachesTheShellPageWhole)
{
    platform::ActivityChanged typing;
    typing.unsaved_input = true;
    ASSERT_TRUE(fake.raise_webview_event("svc_chat", typing));
    platform::ActivityChanged call;
    call.microphone = true;
    call.camera = true;
    call.playing_audio = true;
    ASSERT_TRUE(fake.raise_webview_event("svc_chat", call));
    // The shell page's own webview is no service: nothing of it is passed on.
    ASSERT_TRUE(fake.raise_webview_event("main", typing));

    EXPECT_THAT(events_named("service-activity"),
        ElementsAre(
            R"({"id":"chat","unsavedInput":true,"camera":false,"microphone":false,"screen":false,"playingAudio":false})",
            R"({"id":"chat","unsavedInput":false,"camera":true,"microphone":true,"screen":false,"playingAudio":true})"));
}

TEST_F(Protection, MemoryPressureReachesTheShellPageWithItsLevel)
{
    ASSERT_TRUE(fake.raise_memory_pressure(platform::MemoryPressure::low));
    ASSERT_TRUE(fake.raise_memory_pressure(platform::MemoryPressure::critical));
    EXPECT_THAT(events_named("memory-pressure"), ElementsAre(R"({"level":"low"})", R"({"level":"critical"})"));
}

TEST_F(Protection, SessionStateAnswersWhatTheDesktopTells)
{
    auto answer = handle_call(fake, call("session_state"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"locked":false,"onBattery":false,"batteryPercent":-1.0})") << "nothing known";

    fake.set_session_state({ true, true, 17.5 });
    answer = handle_call(fake, call("session_state"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"locked":true,"onBattery":true,"batteryPercent":17.5})");
}

TEST_F(Protection, TheHubsOwnHibernationAndHiddenStartAreCommandsOfThePage)
{
    ASSERT_TRUE(fake.set_objects_to_unload("svc_chat", true));
    auto kept = handle_call(fake, call("try_hibernate_service", R"({"id":"chat"})"));
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_THAT(*kept, ::testing::HasSubstr(R"("status":"warm-kept")"));
    EXPECT_NE(fake.webview("svc_chat"), nullptr);

    auto started = handle_call(fake,
        call("start_service_hidden",
            R"({"launch":{"id":"mail","name":"Mail","url":"http://127.0.0.1:9/","bounds":{"x":0,"y":0,"width":800,"height":600}}})"));
    ASSERT_TRUE(started) << started.error();
    EXPECT_THAT(*started, ::testing::HasSubstr(R"("status":"warm-hidden","coldStart":true)"));
    ASSERT_NE(fake.webview("svc_mail"), nullptr);
    EXPECT_FALSE(fake.webview("svc_mail")->visible);

    // A service page can run none of them.
    EXPECT_FALSE(handle_call(fake, call("try_hibernate_service", R"({"id":"chat"})", "svc_chat")));
}

} // namespace
} // namespace corvane::host
