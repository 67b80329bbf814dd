// The commands that work a running service's page as a browser tab (reload, back and forward,
// find, the keyboard focus), the preferences that apply to running pages as soon as they are
// saved, and the events that come back from those pages (the hub's keys, the find count).

#include "config/config_files.h"
#include "config/preferences.h"
#include "host/app.h"
#include "host/bridge.h"
#include "host/untrusted_text.h"
#include "tests/host/host_fixture.h"
#include "json/json.h"

#include <gmock/gmock.h>

namespace corvane::host {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Two services run in every test, so that a command or a preference meant for one can be checked
// to leave the other alone. "calendar" is never added and stands for a service that is not
// running.
class PageCommands : public HostTest {
protected:
    PageCommands()
    {
        // The host as it runs: its handler of the service pages' events installed.
        EXPECT_TRUE(setup(fake));
        for (const char* label : { "svc_mail", "svc_chat" }) {
            platform::ChildWebview service;
            service.label = label;
            service.parent = "main";
            EXPECT_TRUE(fake.webviews().add_child(service));
        }
    }

    // The pointer is dereferenced unchecked, so the label must be one the constructor added. Tests
    // call this again after each step to read the webview's present state.
    const platform::FakeWebview& page(const char* label) { return *fake.webview(label); }
};

TEST_F(PageCommands, NavigationReachesOnlyTheNamedServicesPage)
{
    // The three accepted words are also what the fake records as actions, so the list below checks
    // both the mapping and the order.
    for (const char* to : { "reload", "back", "forward" })
        ASSERT_TRUE(handle_call(fake, call("navigate_service", R"({"id":"mail","to":")" + std::string(to) + "\"}")));
    EXPECT_THAT(page("svc_mail").actions, ElementsAre("reload", "back", "forward"));
    EXPECT_THAT(page("svc_chat").actions, IsEmpty());
}

TEST_F(PageCommands, RefusalsRunNothing)
{
    // The message is matched as a substring, so a case may give only the part that tells its
    // refusal from the others.
    struct Case {
        std::string command;
        std::string args;
        std::string message;
    };
    // The cases cover an unknown direction, a valid id with no webview, a malformed id and a
    // missing field. The second one needs the x delimiter because its text contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        { "navigate_service", R"({"id":"mail","to":"home"})", "unknown navigation 'home'" },
        { "navigate_service", R"x({"id":"mail","to":"javascript:alert(1)"})x", "unknown navigation" },
        { "navigate_service", R"({"id":"calendar","to":"reload"})", "service 'calendar' is not running" },
        { "navigate_service", R"({"id":"../mail","to":"reload"})", "service id" },
        { "find_in_service", R"({"id":"calendar","text":"x","backwards":false})", "not running" },
        { "find_in_service", R"({"id":"mail","text":"x"})", "backwards" },
        { "focus_service", R"({"id":"calendar"})", "not running" },
    };
    for (const auto& c : cases) {
        auto answer = handle_call(fake, call(c.command, c.args));
        ASSERT_FALSE(answer) << c.args;
        EXPECT_THAT(answer.error(), HasSubstr(c.message)) << c.args;
    }
    // An error answer alone would not show that nothing happened; the empty call lists show that
    // each refusal came before the platform was asked to act or to move the focus.
    EXPECT_THAT(fake.calls_of("webviews.act"), IsEmpty());
    EXPECT_THAT(fake.calls_of("webviews.focus"), IsEmpty());
}

TEST_F(PageCommands, FindPassesTheTextAndDirection)
{
    ASSERT_TRUE(handle_call(fake, call("find_in_service", R"({"id":"mail","text":"Invoice","backwards":false})")));
    ASSERT_TRUE(handle_call(fake, call("find_in_service", R"({"id":"mail","text":"Invoice","backwards":true})")));
    // Empty text is not refused: it reaches the page as a find of its own.
    ASSERT_TRUE(handle_call(fake, call("find_in_service", R"({"id":"mail","text":"","backwards":false})")));
    EXPECT_THAT(page("svc_mail").actions, ElementsAre("find 'Invoice'", "find 'Invoice' backwards", "find ''"));
}

TEST_F(PageCommands, AFailingPageIsReportedWithItsReason)
{
    // With no FailureSpec the failure is not tied to one call or one webview. The answer must name
    // the service by its id and carry the platform's reason after the colon.
    fake.fail("webviews.act", "the web process is gone");
    auto answer = handle_call(fake, call("navigate_service", R"({"id":"mail","to":"reload"})"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "failed to reach the page of service 'mail': the web process is gone");
}

// Focus is held by one webview at a time, so giving it to the shell page must also take it from
// chat.
TEST_F(PageCommands, FocusGoesToTheServiceOrBackToTheShellPage)
{
    ASSERT_TRUE(handle_call(fake, call("focus_service", R"({"id":"chat"})")));
    EXPECT_TRUE(page("svc_chat").focused);
    ASSERT_TRUE(handle_call(fake, call("focus_shell_page")));
    EXPECT_TRUE(fake.webview("main")->focused);
    EXPECT_FALSE(page("svc_chat").focused);
}

TEST_F(PageCommands, SavedZoomAndUserAgentApplyToRunningPagesAtOnce)
{
    // Mail gets its own choices; chat, without an entry, gets the defaults back (its zoom had
    // been changed before). A service that is not running is only saved.
    ASSERT_TRUE(fake.webviews().act("svc_chat", platform::SetZoom { 2 }));
    // Mail's zoom of 9 lies above the upper bound and is stored and applied as 3. Chat is left out
    // of the list on purpose: its zoom must fall from 2 to 1.
    auto answer = handle_call(fake,
        call("save_preferences",
            R"({"preferences":{"version":1,"doNotDisturb":false,"inspectorHidden":false,"services":[)"
            R"({"id":"mail","permissions":[],"muted":false,"zoom":9,"userAgent":"Agent/1","memoryLimitMiB":0},)"
            R"({"id":"calendar","permissions":[],"muted":false,"zoom":1.5,"userAgent":"","memoryLimitMiB":0}]}})"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(page("svc_mail").preferences.zoom, 3); // as saved: clamped
    EXPECT_EQ(page("svc_mail").preferences.user_agent, "Agent/1");
    EXPECT_EQ(page("svc_chat").preferences.zoom, 1);
    EXPECT_EQ(page("svc_chat").preferences.user_agent, "");
    // Saving preferences for a service must not start it; its zoom of 1.5 is only found again in
    // the stored file.
    EXPECT_FALSE(fake.webviews().exists("svc_calendar"));
    auto stored = config::load_preferences(fake.paths());
    ASSERT_TRUE(stored);
    EXPECT_EQ(config::find_service(*stored, "calendar")->zoom, 1.5);
}

TEST_F(PageCommands, ASavedProxyAppliesToTheRunningServiceAtOnce)
{
    // Each call saves a complete set of preferences in which only mail's proxy varies. The text is
    // spliced into the JSON unescaped, so it must hold no quotes or backslashes.
    auto save = [&](const std::string& mail_proxy) {
        return handle_call(fake,
            call("save_preferences",
                R"({"preferences":{"version":1,"doNotDisturb":false,"inspectorHidden":false,"services":[)"
                R"({"id":"mail","permissions":[],"muted":false,"zoom":1,"userAgent":"","memoryLimitMiB":0,"proxy":")"
                    + mail_proxy + R"("}]}})"));
    };
    using Mode = platform::ProxySettings::Mode;
    // The address is normalised before it reaches the page: scheme and host become lower case and
    // the port stays 3128. Chat has no entry and keeps the default settings.
    ASSERT_TRUE(save("HTTP://Proxy.Example:3128"));
    EXPECT_EQ(
        page("svc_mail").preferences.proxy, (platform::ProxySettings { Mode::address, "http://proxy.example:3128" }));
    EXPECT_EQ(page("svc_chat").preferences.proxy, platform::ProxySettings {});

    ASSERT_TRUE(save("none"));
    EXPECT_EQ(page("svc_mail").preferences.proxy.mode, Mode::none);

    // Refused: the page keeps the proxy it had.
    auto refused = save("http://user:pw@proxy.example");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("holds a user name or password"));
    EXPECT_EQ(page("svc_mail").preferences.proxy.mode, Mode::none);

    // check_proxy answers with the normalised address as a JSON string. Here the missing port is
    // filled in as 1080 and the brackets of the IPv6 address are kept. A refusal quotes the text
    // as it was given.
    EXPECT_EQ(
        handle_call(fake, call("check_proxy", R"({"id":"mail","proxy":"socks://[::1]"})")), R"("socks://[::1]:1080")");
    auto bad = handle_call(fake, call("check_proxy", R"({"id":"mail","proxy":"htp:/x"})"));
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), HasSubstr("'htp:/x'"));
}

TEST_F(PageCommands, APageThatRefusesTheChoiceDoesNotUndoTheSave)
{
    // The failure is limited to mail's webview. Mail has no entry in this save, so defaults are
    // due to it; failing to apply them must neither stop chat from getting its 1.25 nor turn the
    // answer into an error.
    fake.fail("webviews.act", "the web process is gone", platform::FailureSpec::on("svc_mail"));
    auto answer = handle_call(fake,
        call("save_preferences",
            R"({"preferences":{"version":1,"doNotDisturb":false,"inspectorHidden":false,"services":[)"
            R"({"id":"chat","permissions":[],"muted":false,"zoom":1.25,"userAgent":"","memoryLimitMiB":0}]}})"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(page("svc_chat").preferences.zoom, 1.25);
    auto stored = config::load_preferences(fake.paths());
    ASSERT_TRUE(stored);
    EXPECT_EQ(config::find_service(*stored, "chat")->zoom, 1.25);
}

TEST_F(PageCommands, ARefusedSaveAppliesNothing)
{
    auto answer = handle_call(fake,
        call("save_preferences",
            R"({"preferences":{"version":1,"doNotDisturb":false,"inspectorHidden":false,"services":[)"
            R"({"id":"mail","permissions":[],"muted":false,"zoom":2,"userAgent":"bad\u0007agent","memoryLimitMiB":0}]}})"));
    ASSERT_FALSE(answer);
    EXPECT_THAT(fake.calls_of("webviews.act"), IsEmpty());
    EXPECT_EQ(page("svc_mail").preferences.zoom, 1);
}

// What the shell page receives from a service's page, read back as its JSON.parse would.
template <class Payload> Payload last_event(platform::FakePlatform& fake, std::string_view name)
{
    EXPECT_FALSE(fake.shell_events().empty());
    // EXPECT_FALSE records the failure but lets the function run on, so this return is what keeps
    // back() from being called on an empty list.
    if (fake.shell_events().empty())
        return {};
    const auto& last = fake.shell_events().back();
    EXPECT_EQ(last.name, name);
    auto value = json::parse(last.payload_json);
    auto payload = value ? json::read<Payload>(*value) : fail("no payload");
    EXPECT_TRUE(payload) << last.payload_json;
    // A default payload lets the caller's own checks run and fail, instead of dereferencing an
    // error.
    return payload ? *payload : Payload {};
}

TEST_F(PageCommands, HubKeysFromAServicePageReachTheShellPage)
{
    // The flags are ctrl, alt and shift in that order. Alt alone is false, so a mix-up of alt with
    // either neighbour would show in the checks below.
    ASSERT_TRUE(fake.raise_webview_event("svc_chat", platform::ShortcutPressed { "]", true, false, true }));
    auto key = last_event<ServiceShortcut>(fake, "service-shortcut");
    EXPECT_EQ(key.id, "chat");
    EXPECT_EQ(key.key, "]");
    EXPECT_TRUE(key.ctrl);
    EXPECT_FALSE(key.alt);
    EXPECT_TRUE(key.shift);

    // Keys of the shell page's own webview are the page's already.
    ASSERT_TRUE(fake.raise_webview_event("main", platform::ShortcutPressed { "1", true, false, false }));
    // The count is still the one event from chat.
    EXPECT_EQ(fake.shell_events().size(), 1u);
}

TEST_F(PageCommands, FindCountsReachTheShellPageWithTheirText)
{
    // The quotes in the searched text must survive the trip through JSON, since the page gets the
    // text along with its count.
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::FoundMatches { "invoice \"2024\"", 7 }));
    auto found = last_event<ServiceFindResult>(fake, "service-find-result");
    EXPECT_EQ(found.id, "mail");
    EXPECT_EQ(found.text, "invoice \"2024\"");
    EXPECT_EQ(found.matches, 7u);

    // The searched text is capped like a title. It is plain ASCII, so its size in bytes equals the
    // limit in code points. A count of zero is still forwarded.
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::FoundMatches { std::string(5000, 'y'), 0 }));
    EXPECT_EQ(last_event<ServiceFindResult>(fake, "service-find-result").text.size(), untrusted_text_limit);
}

} // namespace
} // namespace corvane::host
