// Service pages asking for the user's attention: permission requests, notifications and their
// clicks, and do-not-disturb from the tray, against the fake desktop with real preference files.

#include "config/config_files.h"
#include "config/defaults.h"
#include "host/app.h"
#include "host/bridge.h"
#include "host/tray.h"
#include "host/window.h"
#include "services/identity.h"
#include "tests/host/host_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <optional>

namespace corvane::host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The default configuration holds "slack-work", named "Slack".
constexpr std::string_view s_id = "slack-work";

// Shared fixture: a platform fake with one service webview over the main window. The preferences
// tests write to real files, page events are raised on the fake, and the results are read back
// from its records of answers, notifications and shell events.
class Attention : public HostTest {
protected:
    // The configuration must be on disk because notification headings take the service's name from
    // it; no preferences file is written here, so a test that doesn't call prefer starts with
    // nothing decided. clear_calls comes last so that calls_of counts what the test itself causes.
    Attention()
    {
        EXPECT_TRUE(setup(fake));
        EXPECT_TRUE(config::save_config(fake.paths(), config::default_config()));
        platform::ChildWebview service;
        service.label = label;
        service.parent = "main";
        EXPECT_TRUE(fake.webviews().add_child(service));
        fake.clear_calls();
    }

    // Records the user's choices for the service and do-not-disturb in preferences.json.
    void prefer(std::optional<std::string> notifications, bool muted = false, bool do_not_disturb = false,
        std::optional<std::string> media = std::nullopt)
    {
        // Starts from empty preferences and saves over the whole file, so a call replaces whatever
        // an earlier one recorded. That is how prefer(std::nullopt) makes the host forget a media
        // decision.
        config::Preferences preferences;
        preferences.do_not_disturb = do_not_disturb;
        config::ServicePreferences own;
        own.id = std::string(s_id);
        own.muted = muted;
        // With nullopt no entry is added at all: "undecided" is the absence of a decision, not a
        // third value beside "allow" and "block".
        if (notifications)
            own.permissions.push_back({ std::string(config::permission_notifications), *notifications });
        if (media)
            own.permissions.push_back({ std::string(config::permission_media), *media });
        preferences.services.push_back(own);
        // ASSERT_TRUE needs a function returning void, which is why prefer returns nothing. A
        // failure leaves this helper only, and the calling test runs on.
        ASSERT_TRUE(config::save_preferences(fake.paths(), preferences));
    }

    // Gives the names in the order they were sent, without payloads, so one comparison covers the
    // sequence and also shows that nothing else was sent.
    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (auto& event : fake.shell_events())
            names.push_back(event.name);
        return names;
    }

    // Plays the shell page's part by sending the command through handle_call, as the page would.
    // answer(4, true) sends {"id":"slack-work","requestId":4,"allow":true}; success comes back as
    // the JSON text "null".
    Result<std::string> answer(std::uint32_t request_id, bool allow)
    {
        return handle_call(fake,
            call("answer_permission",
                R"({"id":"slack-work","requestId":)" + std::to_string(request_id) + R"(,"allow":)"
                    + (allow ? "true" : "false") + "}"));
    }

    // Derived from the configuration file's folder, so that a test can put text in
    // preferences.json that save_preferences would not write.
    std::filesystem::path preferences_file() const { return config_file().parent_path() / "preferences.json"; }

    // For "slack-work" this is "svc_slack-work". The default initializer runs before the
    // constructor's body, which already uses the label for the webview.
    const std::string label = services::service_label(s_id);
};

// ----- permission requests -------------------------------------------------------------------

struct Recorded {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::optional<std::string> media; // the decision on record for camera and microphone
    const char* answer; // what the page gets at once, or "" when the user is asked
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Recorded. Without it a failure would show the struct as raw bytes.
void PrintTo(const Recorded& recorded, std::ostream* out) { *out << recorded.name; }

class PermissionRequests : public Attention, public ::testing::WithParamInterface<Recorded> { };

// Raises one media request with the number 7 and checks both routes: a recorded decision gives an
// answer and no event, an open question gives an event and no answer.
TEST_P(PermissionRequests, ARecordedDecisionAnswersAtOnceAndOnlyAnOpenQuestionReachesThePage)
{
    prefer(std::nullopt, false, false, GetParam().media);
    ASSERT_TRUE(fake.raise_webview_event(label, platform::PermissionRequested { 7, platform::PermissionKind::media }));
    // An empty expected answer marks the undecided case. The request must then stay pending under
    // its label and number, because the page's later answer is matched to it by them.
    if (std::string_view(GetParam().answer).empty()) {
        EXPECT_THAT(fake.permission_answers(), IsEmpty());
        EXPECT_THAT(fake.pending_permissions(), ElementsAre(label + " 7"));
        ASSERT_THAT(event_names(), ElementsAre("permission-requested"));
        // The payload names the service by its id, not by its webview label, and carries the
        // number the page has to send back.
        EXPECT_EQ(fake.shell_events()[0].payload_json, R"({"id":"slack-work","requestId":7,"kind":"media"})");
    } else {
        EXPECT_THAT(fake.permission_answers(), ElementsAre(label + " 7 " + GetParam().answer));
        EXPECT_THAT(fake.shell_events(), IsEmpty());
    }
}

// The recorded word and the answer differ for a refusal: the file says "block" while the request
// is answered "deny".
INSTANTIATE_TEST_SUITE_P(Decisions, PermissionRequests,
    ::testing::Values(Recorded { "allowed", "allow", "allow" }, Recorded { "blocked", "block", "deny" },
        Recorded { "undecided", std::nullopt, "" }),
    [](const ::testing::TestParamInfo<Recorded>& param) { return std::string(param.param.name); });

TEST_F(Attention, ADecisionIsReadFromTheFileAtEachRequest)
{
    // Request 1 finds "allow" in the file and is answered at once. Nothing restarts the host
    // between the two requests, so a decision kept in memory would wrongly answer request 2 as
    // well.
    prefer(std::nullopt, false, false, "allow");
    ASSERT_TRUE(fake.raise_webview_event(label, platform::PermissionRequested { 1, platform::PermissionKind::media }));
    // Forgotten in the file a moment later: the next request is asked about again.
    prefer(std::nullopt);
    ASSERT_TRUE(fake.raise_webview_event(label, platform::PermissionRequested { 2, platform::PermissionKind::media }));
    // One answer and one event for two requests: the first took the recorded route, the second the
    // asking route.
    EXPECT_THAT(fake.permission_answers(), ElementsAre(label + " 1 allow"));
    EXPECT_THAT(event_names(), ElementsAre("permission-requested"));
}

TEST_F(Attention, EachKindIsAskedUnderItsOwnName)
{
    // These words are what the shell page receives as "kind", so a changed spelling here means a
    // change to the page too.
    const std::pair<platform::PermissionKind, std::string> kinds[] = {
        { platform::PermissionKind::notifications, "notifications" },
        { platform::PermissionKind::media, "media" },
        { platform::PermissionKind::screen, "screen" },
        { platform::PermissionKind::geolocation, "geolocation" },
    };
    // Incremented before use, so the requests are numbered 1 to 4. Number 0 is left out because it
    // stands for no waiting request.
    std::uint32_t id = 0;
    // No preferences were saved, so each kind is an open question and leads to an event. back()
    // picks the one just sent, as earlier events stay in the list.
    for (auto& [kind, name] : kinds) {
        ASSERT_TRUE(fake.raise_webview_event(label, platform::PermissionRequested { ++id, kind }));
        EXPECT_THAT(fake.shell_events().back().payload_json, ::testing::HasSubstr(R"("kind":")" + name + "\""));
    }
}

TEST_F(Attention, TheShellPagesAnswerReachesTheWaitingRequestOnce)
{
    ASSERT_TRUE(fake.raise_webview_event(label, platform::PermissionRequested { 4, platform::PermissionKind::media }));
    // value_or turns an error into the text "failed", so a failed command shows up as a plain
    // mismatch with "null".
    EXPECT_EQ(answer(4, true).value_or("failed"), "null");
    EXPECT_THAT(fake.permission_answers(), ElementsAre(label + " 4 allow"));
    // Answered already: the second answer has nothing to reach.
    EXPECT_EQ(answer(4, false).error(),
        "failed to answer the permission request: no permission request 4 waits in 'svc_slack-work'");
    // Request 0 waits for nothing (a notification shown before asking): nothing is answered.
    EXPECT_EQ(answer(0, true).value_or("failed"), "null");
    // Still the one answer from the start: neither the repeated answer nor the one for request 0
    // was recorded.
    EXPECT_THAT(fake.permission_answers(), ElementsAre(label + " 4 allow"));
}

TEST_F(Attention, AnAnswerForAnIdTheRuleRefusesIsRefused)
{
    // An id that could climb out of a folder is turned away before a label is made from it; the
    // error quotes the id, and the last check shows the webviews were never asked to answer.
    auto refused = handle_call(fake, call("answer_permission", R"({"id":"../x","requestId":1,"allow":true})"));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::HasSubstr("'../x'"));
    EXPECT_THAT(fake.calls_of("webviews.answer_permission"), IsEmpty());
}

TEST_F(Attention, ARequestIsRefusedWhenThePageCannotBeAskedOrItsWebviewCloses)
{
    // only(1) makes just the first send fail. Request 1 can't be put to the user, so it is denied
    // at once instead of leaving the page waiting; request 2 is sent normally.
    fake.fail("emit_to_shell", "the shell page is gone", platform::FailureSpec().only(1));
    ASSERT_TRUE(fake.raise_webview_event(label, platform::PermissionRequested { 1, platform::PermissionKind::screen }));
    EXPECT_THAT(fake.permission_answers(), ElementsAre(label + " 1 deny"));

    ASSERT_TRUE(
        fake.raise_webview_event(label, platform::PermissionRequested { 2, platform::PermissionKind::geolocation }));
    // Request 2 is still pending when its webview closes. Closing settles it with a denial, which
    // the fake marks "(closed)", and leaves nothing pending.
    ASSERT_TRUE(fake.webviews().close(label));
    EXPECT_THAT(fake.permission_answers(), ElementsAre(label + " 1 deny", label + " 2 deny (closed)"));
    EXPECT_THAT(fake.pending_permissions(), IsEmpty());
}

// ----- notifications -------------------------------------------------------------------------

struct Shown {
    const char* name;
    std::optional<std::string> decision;
    bool muted;
    bool do_not_disturb;
    // Separate from events, since a notification can be kept off the desktop and still be reported
    // to the shell page.
    bool delivered; // reaches the desktop
    std::vector<std::string> events; // what the shell page hears
};

void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.name; }

class Notifications : public Attention, public ::testing::WithParamInterface<Shown> { };

// Raises the same notification under each set of preferences and compares the two outcomes: what
// the desktop got and what the shell page heard.
TEST_P(Notifications, ReachTheDesktopOnlyWhenAllowedAndNeitherMutedNorQuiet)
{
    const auto& c = GetParam();
    prefer(c.decision, c.muted, c.do_not_disturb);
    ASSERT_TRUE(fake.raise_webview_event(label, platform::NotificationShown { 3, "Ada", "Lunch at noon?" }));
    EXPECT_EQ(fake.notifications().size(), c.delivered ? 1u : 0u);
    EXPECT_EQ(event_names(), c.events);
}

// Muting and do-not-disturb hold back the desktop notification but still send "service-notified";
// a block silences both.
INSTANTIATE_TEST_SUITE_P(Preferences, Notifications,
    ::testing::Values(Shown { "allowed", "allow", false, false, true, { "service-notified" } },
        Shown { "muted", "allow", true, false, false, { "service-notified" } },
        Shown { "do_not_disturb", "allow", false, true, false, { "service-notified" } },
        Shown { "blocked", "block", false, false, false, {} },
        // Shown before the page asked: dropped, and the user is asked now.
        Shown { "undecided", std::nullopt, false, false, false, { "permission-requested" } }),
    [](const ::testing::TestParamInfo<Shown>& param) { return std::string(param.param.name); });

TEST_F(Attention, ANotificationCarriesTheServicesNameAndThePagesTextPlainAndCapped)
{
    prefer("allow");
    // The body is 5000 letters and a cut-off two-byte character. The cap of 1024 falls long before
    // that stray byte, so it leaves no trace in the expected body.
    ASSERT_TRUE(fake.raise_webview_event(
        label, platform::NotificationShown { 5, "Ada \xED\xA0\x80", std::string(5000, 'b') + "\xC3" }));
    ASSERT_EQ(fake.notifications().size(), 1u);
    const auto& sent = fake.notifications()[0];
    EXPECT_EQ(sent.label, label);
    EXPECT_EQ(sent.notification_id, 5u);
    // The bytes ED A0 80 encode a surrogate, which UTF-8 forbids. Each of the three is replaced by
    // U+FFFD (EF BF BD), hence three in a row.
    EXPECT_EQ(sent.shown.summary, "Slack: Ada \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(sent.shown.body, std::string(1024, 'b'));

    // What the desktop shows is plain: no line breaks to fake a second notification, no
    // reordering characters; markup stays characters (the backend escapes it where the
    // desktop would read it).
    ASSERT_TRUE(fake.raise_webview_event(label,
        platform::NotificationShown { 8,
            "Bank\n\xE2\x80\xAE"
            "evil",
            "<a href=\"https://x.test/\">Pay</a>\x1b[0m\xE2\x81\xA6"
            "now\xE2\x81\xA9" }));
    ASSERT_EQ(fake.notifications().size(), 2u);
    // The line break became a space and the right-to-left override U+202E (E2 80 AE) was dropped,
    // which leaves one space between the words.
    EXPECT_EQ(fake.notifications()[1].shown.summary, "Slack: Bank evil");
    // The escape byte 1B goes but the harmless "[0m" after it stays, and the isolate marks U+2066
    // and U+2069 vanish around "now". The link's markup is kept character for character.
    EXPECT_EQ(fake.notifications()[1].shown.body, "<a href=\"https://x.test/\">Pay</a>[0mnow");

    // Without a title the heading is the service's name alone; without a readable
    // configuration, its id.
    ASSERT_TRUE(fake.raise_webview_event(label, platform::NotificationShown { 6, "", "hi" }));
    // Only the configuration is spoiled. The decision to allow lies in preferences.json, so the
    // notification is still delivered, with the id in place of the name it can't look up.
    std::ofstream(config_file(), std::ios::trunc) << "{ not json";
    ASSERT_TRUE(fake.raise_webview_event(label, platform::NotificationShown { 7, "T", "hi" }));
    ASSERT_EQ(fake.notifications().size(), 4u);
    EXPECT_EQ(fake.notifications()[2].shown.summary, "Slack");
    EXPECT_EQ(fake.notifications()[3].shown.summary, "slack-work: T");
}

TEST_F(Attention, AClickShowsTheWindowOpensTheServiceAndReachesThePage)
{
    prefer("allow");
    ASSERT_TRUE(fake.raise_webview_event(label, platform::NotificationShown { 9, "Ada", "Lunch?" }));
    // The window is hidden first so that its being visible later can only come from the click, and
    // the record is cleared so that it holds the click's calls alone.
    ASSERT_TRUE(hide_shell(fake, "main"));
    fake.clear_calls();

    ASSERT_TRUE(fake.raise_webview_event(label, platform::NotificationClicked { 9 }));
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_TRUE(fake.window("main")->focused);
    // back() is used because the "service-notified" event from showing the notification may still
    // be in the list.
    ASSERT_EQ(fake.shell_events().back().name, "service-notification-clicked");
    EXPECT_EQ(fake.shell_events().back().payload_json, R"({"id":"slack-work"})");
    EXPECT_TRUE(fake.notifications()[0].clicked);
    // The window first, so that the page it opens the service in is on screen.
    EXPECT_THAT(fake.calls_of("windows.show"), ElementsAre("windows.show main"));
}

// A notification the backend could tell no service's comes with the shell page's label: it goes
// under the hub's own name (no service's name, whatever is muted), plain and capped, except in
// do-not-disturb; a click brings the window forward and opens nothing.
TEST_F(Attention, OneOfNoServiceGoesUnderTheHubsNameUnlessDoNotDisturbIsOn)
{
    // The service is muted on purpose: the notification below still arrives, which shows that a
    // service's mute doesn't reach one that belongs to no service.
    prefer("allow", /*muted=*/true);
    ASSERT_TRUE(fake.raise_webview_event("main",
        platform::NotificationShown { 4,
            "Build\n\xE2\x80\xAE"
            "done",
            std::string(3000, 'x') }));
    ASSERT_EQ(fake.notifications().size(), 1u);
    const auto& sent = fake.notifications()[0];
    EXPECT_EQ(sent.label, "main");
    EXPECT_EQ(sent.notification_id, 4u);
    // Cleaned like a service's text, but with no "name: " in front.
    EXPECT_EQ(sent.shown.summary, "Build done");
    EXPECT_EQ(sent.shown.body, std::string(1024, 'x'));
    EXPECT_THAT(event_names(), IsEmpty());

    ASSERT_TRUE(hide_shell(fake, "main"));
    // Counts the events before the click, so that the equal count afterwards proves the click sent
    // the page nothing.
    auto events = fake.shell_events().size();
    ASSERT_TRUE(fake.raise_webview_event("main", platform::NotificationClicked { 4 }));
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_EQ(fake.shell_events().size(), events);

    // The mute is lifted here, so do-not-disturb is the only setting left that can hold the second
    // notification back; the count stays at 1.
    prefer("allow", /*muted=*/false, /*do_not_disturb=*/true);
    ASSERT_TRUE(fake.raise_webview_event("main", platform::NotificationShown { 5, "Quiet", "" }));
    EXPECT_EQ(fake.notifications().size(), 1u);
}

// ----- do-not-disturb ------------------------------------------------------------------------

TEST_F(Attention, TheTraySwitchesDoNotDisturbInTheFileAndTellsThePage)
{
    ASSERT_TRUE(fake.tray_settings());
    // No preferences file exists yet, so the switch starts from off and the first choice turns it
    // on. The file, the menu's tick at index 2 and the page must then agree.
    ASSERT_TRUE(fake.choose_tray_item("dnd"));
    EXPECT_TRUE(config::load_preferences(fake.paths())->do_not_disturb);
    EXPECT_EQ(fake.tray_settings()->menu[2].checked, true);
    ASSERT_EQ(fake.shell_events().back().name, "do-not-disturb-changed");
    EXPECT_EQ(fake.shell_events().back().payload_json, R"({"doNotDisturb":true})");

    // The same item switches back, so the new value is worked out from the stored one and not
    // fixed to "on".
    ASSERT_TRUE(fake.choose_tray_item("dnd"));
    EXPECT_FALSE(config::load_preferences(fake.paths())->do_not_disturb);
    EXPECT_EQ(fake.tray_settings()->menu[2].checked, false);
    EXPECT_EQ(fake.shell_events().back().payload_json, R"({"doNotDisturb":false})");
}

TEST_F(Attention, ABrokenPreferencesFileIsNeitherReplacedNorSwitched)
{
    // The text breaks off inside the services array, so it can't be parsed and the current setting
    // is unknown.
    std::ofstream(preferences_file()) << R"({"version": 1, "doNotDisturb": false, "services": [)";
    // Choosing the item still succeeds: the failed switch is not reported through the menu. The
    // file must keep its exact text, the tick must stay off, and the page must hear of no change.
    ASSERT_TRUE(fake.choose_tray_item("dnd"));
    std::ifstream in(preferences_file());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, R"({"version": 1, "doNotDisturb": false, "services": [)");
    EXPECT_EQ(fake.tray_settings()->menu[2].checked, false);
    EXPECT_THAT(fake.shell_events(), IsEmpty());
}

TEST_F(Attention, TheTrayTickFollowsThePagesSaveAndTheFileAtStart)
{
    // The change comes from the page's own command this time, not from the menu, and the tick has
    // to follow it.
    auto saved = handle_call(fake,
        call("save_preferences",
            R"({"preferences":{"version":1,"doNotDisturb":true,"inspectorHidden":false,"services":[]}})"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(fake.tray_settings()->menu[2].checked, true);

    // A second platform over the same home folder stands for the next start. Its tray has never
    // seen the save, so a set tick can only come from the file.
    platform::FakePlatform second;
    second.add_window("main");
    second.set_home(scratch.path());
    ASSERT_TRUE(setup_tray(second));
    EXPECT_EQ(second.tray_settings()->menu[2].checked, true);
}

} // namespace
} // namespace corvane::host
