/*
 * Exercises the commands that show, start hidden, park and resize a service's webview, together
 * with the bounds and navigation rules they rely on. The first tests call the pure rules directly;
 * the rest drive the commands against the in-memory platform and then read its webviews, its call
 * log and the disk. Showing a service resolves its folder, hides the other services, then either
 * creates the webview or moves, sizes, shows and focuses the live one. The failure table at the
 * end breaks these steps one at a time and pins down the state each break leaves, since nothing is
 * rolled back.
 */
#include "services/placement.h"

#include "services/hibernation.h"
#include "services/web_data.h"
#include "tests/services/service_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace corvane::services {
namespace {

using platform::FailureSpec;
using platform::LogicalPosition;
using platform::LogicalSize;
using ::testing::ElementsAre;

TEST(ClampBounds, KeepsAPositionOfZeroAndASizeOf320By240)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each number is raised to its own minimum: x from -10 to 0 and width from 100 to 320, while
    // 20 and 900 are already large enough and stay.
    EXPECT_EQ(clamp_bounds({ -10, 20, 100, 900 }), (ServiceBounds { 0, 20, 320, 900 }));
    // Fractions above the minimum are kept, not rounded: 240.5 stays, but 319.5 is below 320 and
    // is raised.
    EXPECT_EQ(clamp_bounds({ 0.5, -0.0, 319.5, 240.5 }), (ServiceBounds { 0.5, 0, 320, 240.5 }));
    // NaN has to become the minimum. The order of arguments matters if std::max is used:
    // std::max(0.0, nan) gives 0, but std::max(nan, 0.0) gives NaN, which would also compare
    // unequal to everything here.
    EXPECT_EQ(clamp_bounds({ nan, nan, nan, nan }), (ServiceBounds { 0, 0, 320, 240 }));
    // There is no upper limit, so huge finite values pass through unchanged.
    EXPECT_EQ(clamp_bounds({ 1e300, 3, 1e300, 241 }), (ServiceBounds { 1e300, 3, 1e300, 241 }));
}

// One question to the navigation rule: may a service that started at origin go to target?
struct NavigationCase {
    const char* name;
    const char* origin;
    const char* target;
    bool allowed;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

class Navigation : public ::testing::TestWithParam<NavigationCase> { };

TEST_P(Navigation, FollowsSchemeAndOrigin)
{
    EXPECT_EQ(navigation_allowed(GetParam().origin, GetParam().target), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Navigation,
    ::testing::Values(NavigationCase { "https_any_host", "https://mail.example", "https://accounts.other/x", true },
        NavigationCase { "http_same_origin", "http://127.0.0.1:8080", "http://127.0.0.1:8080/next", true },
        NavigationCase { "http_other_port", "http://127.0.0.1:8080", "http://127.0.0.1:8081/", false },
        NavigationCase { "http_other_host", "https://mail.example", "http://mail.example/", false },
        NavigationCase { "http_start_to_https", "http://127.0.0.1:8080", "https://secure.example/", true },
        NavigationCase { "default_port_is_same_origin", "http://a.example", "HTTP://A.example:80/p", true },
        NavigationCase { "mailto", "https://mail.example", "mailto:a@example.com", false },
        NavigationCase { "about_blank", "https://mail.example", "about:blank", false },
        NavigationCase { "data", "https://mail.example", "data:text/html,x", false },
        NavigationCase { "file", "https://mail.example", "file:///etc/passwd", false },
        NavigationCase { "unparsable", "https://mail.example", "https://exa mple.com/", false },
        NavigationCase { "relative", "https://mail.example", "/inbox", false }),
    [](const ::testing::TestParamInfo<NavigationCase>& param) { return std::string(param.param.name); });

using Placement = ServiceTest;

TEST_F(Placement, ColdStartCreatesTheDirectoryAndTheWebview)
{
    // The mixed-case host and the out-of-range bounds are deliberate: the checks below expect a
    // normalised address and clamped numbers on the new webview.
    auto shown = show_service(fake, "main", launch("gmail-work", "https://Mail.Example", { -10, 20, 100, 900 }));
    ASSERT_TRUE(shown) << shown.error();

    EXPECT_EQ(shown->id, "gmail-work");
    EXPECT_EQ(shown->label, "svc_gmail-work");
    EXPECT_EQ(shown->status, "active-cold");
    EXPECT_TRUE(shown->coldStart);
    EXPECT_EQ(shown->dataDir, (root() / "gmail-work").string());

    auto* webview = fake.webview("svc_gmail-work");
    ASSERT_TRUE(webview);
    EXPECT_EQ(webview->parent, "main");
    // The parsed address is what gets loaded, with the host in lower case and a slash for the
    // empty path.
    EXPECT_EQ(webview->url, "https://mail.example/");
    EXPECT_EQ(webview->position, (LogicalPosition { 0, 20 }));
    EXPECT_EQ(webview->size, (LogicalSize { 320, 900 }));
    EXPECT_EQ(webview->data_directory, root() / "gmail-work");
    // The folder and the store identifier both come from the id, so a later cold start finds the
    // same login data.
    EXPECT_EQ(webview->data_store_identifier, service_store_identifier("gmail-work"));
    EXPECT_TRUE(webview->visible);
    EXPECT_TRUE(webview->focused);
    EXPECT_TRUE(std::filesystem::is_directory(root() / "gmail-work"));
    // Owner-only access is required on the shared root as well as on the service's own folder.
    EXPECT_EQ(mode_of(root()), 0700u);
    EXPECT_EQ(mode_of(root() / "gmail-work"), 0700u);
    // The window's own page is not a service, so showing one must not hide it.
    EXPECT_TRUE(fake.webview("main")->visible);
}

TEST_F(Placement, NavigationCheckKeepsTheStartOrigin)
{
    ASSERT_TRUE(show_service(fake, "main", launch("local", "http://127.0.0.1:8080/app")));
    EXPECT_EQ(fake.navigate("svc_local", "http://127.0.0.1:8080/other"), true);
    EXPECT_EQ(fake.navigate("svc_local", "http://127.0.0.1:9090/"), false);
    // Leaving for another https origin comes before the return to http on purpose: a check that
    // moved its origin along with each allowed step would refuse that return.
    EXPECT_EQ(fake.navigate("svc_local", "https://login.example/"), true);
    // The origin is the start address's, not the current page's.
    EXPECT_EQ(fake.navigate("svc_local", "http://127.0.0.1:8080/back"), true);
    EXPECT_EQ(fake.navigate("svc_local", "mailto:a@example.com"), false);
}

// The target is tried after the popup has opened at first; both addresses bear on the answer.
struct PopupCase {
    const char* name;
    const char* first; // the address the popup opens first
    const char* target;
    bool allowed;
};

void PrintTo(const PopupCase& popup, std::ostream* out) { *out << popup.name; }

class PopupNavigation : public ::testing::TestWithParam<PopupCase> { };

// The service started at http://127.0.0.1:8080.
TEST_P(PopupNavigation, GoesWhereItsServiceOrItsFirstOriginMayGo)
{
    // The check is built once from the service's start and the popup's first address, then asked
    // about each target. It says yes when either of the two would be allowed to go there.
    auto check = popup_navigation_check("http://127.0.0.1:8080", GetParam().first);
    EXPECT_EQ(check(GetParam().target), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupNavigation,
    ::testing::Values(
        PopupCase { "provider_page", "http://127.0.0.1:9090/login", "http://127.0.0.1:9090/consent", true },
        PopupCase { "back_to_the_service", "http://127.0.0.1:9090/login", "http://127.0.0.1:8080/done", true },
        PopupCase { "any_https", "http://127.0.0.1:9090/login", "https://idp.example/", true },
        PopupCase { "third_http_origin", "http://127.0.0.1:9090/login", "http://127.0.0.1:7070/", false },
        PopupCase { "blank_first_adds_nothing", "about:blank", "http://127.0.0.1:9090/", false },
        PopupCase { "blank_first_keeps_the_service", "about:blank", "http://127.0.0.1:8080/x", true },
        PopupCase { "no_other_scheme", "http://127.0.0.1:9090/login", "file:///etc/passwd", false },
        PopupCase { "https_first_no_http_elsewhere", "https://idp.example/", "http://idp.example/", false }),
    [](const ::testing::TestParamInfo<PopupCase>& param) { return std::string(param.param.name); });

TEST_F(Placement, WarmStartHidesTheOthersAndShowsTheLiveOne)
{
    open({ "a", "b", "c" });
    // Opening c left a and b hidden. Showing a again puts two other services in view, so the test
    // can see that both are hidden and not just the latest one.
    ASSERT_TRUE(fake.webviews().show("svc_a"));
    // Drops the calls made by the setup, so the exact lists below hold just what this show did.
    fake.clear_calls();

    auto shown = show_service(fake, "main", launch("b", "https://changed.example/", { 1, 2, 1000, 700 }));
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->status, "active-warm");
    EXPECT_FALSE(shown->coldStart);
    EXPECT_EQ(shown->dataDir, (root() / "b").string());

    EXPECT_FALSE(visible("svc_a"));
    EXPECT_FALSE(visible("svc_c"));
    EXPECT_TRUE(visible("svc_b"));
    EXPECT_TRUE(fake.webview("svc_b")->focused);
    EXPECT_TRUE(visible("main"));
    // The live page stays: a new address is loaded only on the next cold start.
    EXPECT_EQ(fake.webview("svc_b")->url, "https://mail.example/inbox");
    // The target is left out of the hiding, although it is a service webview like the others.
    EXPECT_THAT(fake.calls_of("webviews.hide"), ElementsAre("webviews.hide svc_a", "webviews.hide svc_c"));
    // The live webview takes the new bounds even though it ignores the new address.
    EXPECT_THAT(fake.calls_of("webviews.set_position"), ElementsAre("webviews.set_position svc_b 1,2"));
    EXPECT_THAT(fake.calls_of("webviews.set_size"), ElementsAre("webviews.set_size svc_b 1000x700"));
    EXPECT_THAT(fake.calls_of("webviews.show"), ElementsAre("webviews.show svc_b"));
    EXPECT_THAT(fake.calls_of("webviews.focus"), ElementsAre("webviews.focus svc_b"));
}

TEST_F(Placement, InvalidAddressChangesNothing)
{
    open({ "a" });
    fake.clear_calls();
    auto shown = show_service(fake, "main", launch("b", "ftp://files.example/"));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "service URL scheme 'ftp' is not allowed");
    EXPECT_TRUE(visible("svc_a"));
    // The address is checked before the other services are hidden; otherwise a bad address would
    // leave the user with an empty window.
    EXPECT_TRUE(fake.calls().empty());

    // An address without a scheme fails in parsing, so it gets a different message from one whose
    // scheme is merely refused.
    EXPECT_EQ(show_service(fake, "main", launch("b", "inbox")).error(),
        "invalid service URL 'inbox': relative URL without a base");
}

// Ids that a saved configuration could not hold are refused before anything happens, so that
// no two services share a webview or a login store and no service is given the root itself.
struct RefusedIdCase {
    // The type shares its name with one in the identity tests; the unnamed namespace keeps the two
    // apart.
    const char* name;
    std::string id;
    std::string message;
};

void PrintTo(const RefusedIdCase& c, std::ostream* out) { *out << c.name; }

// The fixture is already a test class, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class RefusedId : public ServiceTest, public ::testing::WithParamInterface<RefusedIdCase> { };

TEST_P(RefusedId, BeforeAnySideEffect)
{
    // This service is the one a.b would collide with if its dot were turned into an underscore:
    // both would be labelled svc_a_b. It must come through untouched.
    open({ "a_b" });
    fake.clear_calls();
    const auto& id = GetParam().id;

    // Every command here checks the id for itself, so none may depend on an earlier show having
    // refused it.
    EXPECT_EQ(show_service(fake, "main", launch(id)).error(), GetParam().message);
    EXPECT_EQ(park_service(fake, id).error(), GetParam().message);
    EXPECT_EQ(resize_service(fake, id, { 0, 0, 400, 400 }).error(), GetParam().message);
    EXPECT_EQ(hibernate_service(fake, id).error(), GetParam().message);

    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(visible("svc_a_b"));
}

INSTANTIATE_TEST_SUITE_P(Ids, RefusedId,
    ::testing::Values(RefusedIdCase { "empty", "", "service id must be 1-64 characters" },
        RefusedIdCase { "too_long", std::string(65, 'a'), "service id must be 1-64 characters" },
        RefusedIdCase { "dot_sharing_a_label", "a.b",
            "service id 'a.b' must contain only ASCII letters, numbers, dashes, or underscores" },
        RefusedIdCase {
            "path", "../x", "service id '../x' must contain only ASCII letters, numbers, dashes, or underscores" }),
    [](const ::testing::TestParamInfo<RefusedIdCase>& param) { return std::string(param.param.name); });

// A service started out of sight for a look at its count: made as a cold start makes it, hidden
// at once, and nothing else moves; the page in view stays in view and keeps the keyboard.
TEST_F(Placement, AHiddenStartLeavesTheServiceInViewAlone)
{
    open({ "mail" });
    // Gives the keyboard to mail explicitly, so the later focus check can notice the hidden start
    // taking it.
    ASSERT_TRUE(fake.webviews().focus("svc_mail"));
    fake.clear_calls();

    auto started = start_service_hidden(fake, "main", launch("chat", "https://chat.example/"));
    ASSERT_TRUE(started) << started.error();
    // The two answers are independent: the status gives the state reached, and coldStart says that
    // this call created the webview.
    EXPECT_EQ(started->status, "warm-hidden");
    EXPECT_TRUE(started->coldStart);
    auto* chat = fake.webview("svc_chat");
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->visible);
    EXPECT_EQ(chat->url, "https://chat.example/");
    EXPECT_EQ(chat->data_directory, root() / "chat");
    EXPECT_TRUE(visible("svc_mail"));
    EXPECT_TRUE(fake.webview("svc_mail")->focused);
    EXPECT_TRUE(fake.calls_of("webviews.hide svc_mail").empty());

    // One that runs already is left as it is, shown or not.
    auto again = start_service_hidden(fake, "main", launch("mail"));
    ASSERT_TRUE(again) << again.error();
    // The status is warm-hidden even though mail is in view, so for a running service it does not
    // tell whether the page is visible.
    EXPECT_EQ(again->status, "warm-hidden");
    EXPECT_FALSE(again->coldStart);
    EXPECT_TRUE(visible("svc_mail"));

    EXPECT_EQ(start_service_hidden(fake, "main", launch("files", "ftp://files.example/")).error(),
        "service URL scheme 'ftp' is not allowed");
    // As with a normal show, a refused address leaves no webview behind.
    EXPECT_EQ(fake.webview("svc_files"), nullptr);
}

TEST_F(Placement, ParkHidesAndKeepsTheWebview)
{
    open({ "a" });
    auto parked = park_service(fake, "a");
    ASSERT_TRUE(parked) << parked.error();
    EXPECT_EQ(parked->status, "warm-hidden");
    EXPECT_FALSE(parked->coldStart);
    EXPECT_FALSE(visible("svc_a"));
    // The page keeps its address because parking hides the webview instead of closing it.
    EXPECT_EQ(fake.webview("svc_a")->url, "https://mail.example/inbox");
}

TEST_F(Placement, ParkAndResizeOfANeverOpenedServiceAnswerCold)
{
    auto parked = park_service(fake, "gmail-work");
    ASSERT_TRUE(parked) << parked.error();
    // Having no webview is an ordinary answer here, not an error, so callers may park or resize
    // without asking first.
    EXPECT_EQ(parked->status, "cold");
    EXPECT_EQ(parked->dataDir, (root() / "gmail-work").string());
    auto resized = resize_service(fake, "gmail-work", { 0, 0, 800, 600 });
    ASSERT_TRUE(resized) << resized.error();
    EXPECT_EQ(resized->status, "cold");
    EXPECT_FALSE(resized->coldStart);

    EXPECT_TRUE(std::filesystem::is_directory(root()));
    // The folder's path is reported without the folder being made for a service that never ran.
    EXPECT_FALSE(std::filesystem::exists(root() / "gmail-work"));
    EXPECT_FALSE(fake.webviews().exists("svc_gmail-work"));
}

TEST_F(Placement, ResizeOfAParkedWebviewKeepsItHidden)
{
    open({ "a" });
    ASSERT_TRUE(park_service(fake, "a"));
    auto resized = resize_service(fake, "a", { 3, 4, 319.5, 240.5 });
    ASSERT_TRUE(resized) << resized.error();
    // The status says active-resized for a hidden webview too; resizing changes the bounds and
    // never the visibility.
    EXPECT_EQ(resized->status, "active-resized");
    EXPECT_FALSE(visible("svc_a"));
    EXPECT_EQ(fake.webview("svc_a")->position, (LogicalPosition { 3, 4 }));
    // Resizing clamps as showing does: 319.5 is raised to 320 and 240.5 is kept.
    EXPECT_EQ(fake.webview("svc_a")->size, (LogicalSize { 320, 240.5 }));
}

// The host's states of one service, walked through every command: no webview, shown, hidden.
TEST_F(Placement, StateTableEndToEnd)
{
    // Uses the fixture's default address and bounds, so the steps below differ by service and
    // state alone.
    auto show = [&](const char* id) { return show_service(fake, "main", launch(id)); };

    auto first = show("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, "active-cold");
    EXPECT_TRUE(first->coldStart);

    // Showing the service already in view counts as a warm start and must not create a second
    // webview.
    auto again = show("a");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, "active-warm");
    EXPECT_FALSE(again->coldStart);

    ASSERT_TRUE(show("b"));
    EXPECT_FALSE(visible("svc_a"));
    EXPECT_TRUE(visible("svc_b"));

    EXPECT_EQ(park_service(fake, "b")->status, "warm-hidden");
    // Coming back from parked is warm as well, since the webview stayed alive while hidden.
    EXPECT_EQ(show("b")->status, "active-warm");
    // Service a has been hidden since b was shown, and the resize must not bring it back over b.
    EXPECT_EQ(resize_service(fake, "a", { 0, 0, 500, 500 })->status, "active-resized");
    EXPECT_FALSE(visible("svc_a"));

    auto cold = hibernate_service(fake, "a");
    ASSERT_TRUE(cold);
    EXPECT_EQ(cold->status, "cold");
    EXPECT_FALSE(fake.webviews().exists("svc_a"));
    // Two rounds show that the commands on a cold service change nothing: the second round gets
    // the same answers as the first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(hibernate_service(fake, "a")->status, "cold");
        EXPECT_EQ(park_service(fake, "a")->status, "cold");
        EXPECT_EQ(resize_service(fake, "a", {})->status, "cold");
    }
    EXPECT_FALSE(fake.webviews().exists("svc_a"));

    // A cold start does take the new address, unlike a show of a live page, while the label,
    // folder and store stay those of the first run.
    auto reopened = show_service(fake, "main", launch("a", "https://new.example/"));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->status, "active-cold");
    EXPECT_TRUE(reopened->coldStart);
    EXPECT_EQ(reopened->label, first->label);
    EXPECT_EQ(reopened->dataDir, first->dataDir);
    EXPECT_EQ(fake.webview("svc_a")->url, "https://new.example/");
    EXPECT_EQ(fake.webview("svc_a")->data_store_identifier, service_store_identifier("a"));
    EXPECT_FALSE(visible("svc_b"));
}

// Each failure of the service commands: the message, and what the failure leaves behind.
class PlacementFailure;

// One failure as data. The test runs arrange to build the state and arm the fault, act to call the
// command, compares the error with message, and lets left inspect the platform and the data root.
struct FailureRow {
    const char* name;
    // Only a reference to the fixture is needed here, so its forward declaration is enough and the
    // full class can follow the row type it is parameterised on.
    std::function<void(PlacementFailure&)> arrange;
    std::function<Result<ServiceRuntime>(platform::FakePlatform&)> act;
    std::string message;
    std::function<void(platform::FakePlatform&, const std::filesystem::path& root)> left;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

// The functions in the rows are not members of the fixture, so they reach its protected parts
// through these public methods.
class PlacementFailure : public ServiceTest, public ::testing::WithParamInterface<FailureRow> {
public:
    void open_for(std::initializer_list<const char*> ids) { open(ids); }
    platform::FakePlatform& platform() { return fake; }
    std::filesystem::path root_dir() const { return root(); }
};

TEST_P(PlacementFailure, AnswersTheMessageAndUndoesNothing)
{
    GetParam().arrange(*this);
    // A failed ASSERT returns just from the function it stands in, so a broken arrangement comes
    // back here as usual. Without this check the command would run on a half-built state and
    // report misleading errors.
    if (HasFatalFailure())
        return;
    auto outcome = GetParam().act(fake);
    ASSERT_FALSE(outcome) << "expected: " << GetParam().message;
    EXPECT_EQ(outcome.error(), GetParam().message);
    GetParam().left(fake, root());
}

// False means hidden or absent; the rows that care about the difference also look at the webview
// itself.
bool is_visible(platform::FakePlatform& fake, const char* label)
{
    auto* webview = fake.webview(label);
    return webview && webview->visible;
}

// Four other live webviews, all shown, and the target "e" either live and hidden or absent.
void four_shown_others(PlacementFailure& test, bool target_live)
{
    // The rows arm their faults after this helper, so its own hide and show calls neither fail nor
    // use up the calls a fault lets through.
    auto& fake = test.platform();
    test.open_for({ "a", "b", "c", "d" });
    if (target_live) {
        test.open_for({ "e" });
        // The target starts hidden, so finding it visible afterwards proves that the command got
        // as far as showing it.
        ASSERT_TRUE(fake.webviews().hide("svc_e"));
    }
    // Each opening hides the services before it, so all four have to be shown again to give the
    // command four webviews to hide.
    for (auto* label : { "svc_a", "svc_b", "svc_c", "svc_d" })
        ASSERT_TRUE(fake.webviews().show(label));
}

Result<ServiceRuntime> show_e(platform::FakePlatform& fake)
{
    // These bounds differ from the ones the fixture opens with, 240,48 and 940x712, so a row can
    // tell from the numbers whether positioning and sizing took place.
    return show_service(fake, "main", ServiceTest::launch("e", "https://e.example/", { 5, 6, 700, 500 }));
}

void others_hidden(platform::FakePlatform& fake)
{
    for (auto* label : { "svc_a", "svc_b", "svc_c", "svc_d" })
        EXPECT_FALSE(is_visible(fake, label)) << label;
}

// The rows fix the order of the steps through what is left behind: whatever comes before the
// broken step has happened, and whatever comes after it has not.
const FailureRow failure_rows[] = {
    { "hiding_the_third_of_four_others",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, false);
            // Two hides succeed and the third fails, which makes a and b hidden, c the one named
            // in the error, and d never reached.
            fake.fail("webviews.hide", "window gone", FailureSpec().after(2).only(1));
        },
        show_e, "failed to hide inactive service svc_c: window gone",
        [](auto& fake, auto& root) {
            EXPECT_FALSE(is_visible(fake, "svc_a"));
            EXPECT_FALSE(is_visible(fake, "svc_b"));
            EXPECT_TRUE(is_visible(fake, "svc_c"));
            EXPECT_TRUE(is_visible(fake, "svc_d"));
            EXPECT_FALSE(fake.webview("svc_e"));
            // No folder for e shows that the others are hidden before the folder is created.
            EXPECT_FALSE(std::filesystem::exists(root / "e"));
        } },
    { "creating_the_data_directory",
        [](PlacementFailure& test) {
            four_shown_others(test, false);
            // A plain file takes the folder's name, so creating the directory fails for real
            // instead of through an armed fault. The temporary stream closes the file at the end
            // of the statement.
            std::ofstream(test.root_dir() / "e") << "in the way";
        },
        show_e, "failed to create service data directory: File exists",
        [](auto& fake, auto&) {
            others_hidden(fake);
            EXPECT_FALSE(fake.webview("svc_e"));
        } },
    { "adding_the_webview",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, false);
            fake.fail("webviews.add_child", "no web process");
        },
        show_e, "failed to create service webview: no web process",
        [](auto& fake, auto& root) {
            others_hidden(fake);
            EXPECT_FALSE(fake.webview("svc_e"));
            // The folder made just before the failed creation stays, ready for the next attempt.
            EXPECT_TRUE(std::filesystem::is_directory(root / "e"));
        } },
    { "positioning_on_show",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, true);
            // The fault is tied to the target's label, so it applies to svc_e.
            fake.fail("webviews.set_position", "gone", FailureSpec::on("svc_e"));
        },
        show_e, "failed to position service webview: gone",
        [](auto& fake, auto&) {
            others_hidden(fake);
            // The old position and size show that the command stopped before sizing.
            EXPECT_EQ(fake.webview("svc_e")->position, (LogicalPosition { 240, 48 }));
            EXPECT_EQ(fake.webview("svc_e")->size, (LogicalSize { 940, 712 }));
            EXPECT_FALSE(fake.webview("svc_e")->visible);
        } },
    { "sizing_on_show",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, true);
            fake.fail("webviews.set_size", "gone");
        },
        show_e, "failed to size service webview: gone",
        [](auto& fake, auto&) {
            // New position with old size: positioning comes first and is not undone when sizing
            // fails.
            EXPECT_EQ(fake.webview("svc_e")->position, (LogicalPosition { 5, 6 }));
            EXPECT_EQ(fake.webview("svc_e")->size, (LogicalSize { 940, 712 }));
            EXPECT_FALSE(fake.webview("svc_e")->visible);
        } },
    { "showing",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, true);
            fake.fail("webviews.show", "gone");
        },
        show_e, "failed to show service webview: gone",
        [](auto& fake, auto&) {
            others_hidden(fake);
            // Both new bounds are in place while the webview is still hidden, so it never appears
            // at its old place and then jumps.
            EXPECT_EQ(fake.webview("svc_e")->position, (LogicalPosition { 5, 6 }));
            EXPECT_EQ(fake.webview("svc_e")->size, (LogicalSize { 700, 500 }));
            EXPECT_FALSE(fake.webview("svc_e")->visible);
        } },
    { "focusing",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, true);
            fake.fail("webviews.focus", "gone");
        },
        show_e, "failed to focus service webview: gone",
        [](auto& fake, auto&) {
            // Focusing is the last step, so the command reports an error although the service is
            // already in view.
            EXPECT_TRUE(fake.webview("svc_e")->visible);
            EXPECT_FALSE(fake.webview("svc_e")->focused);
        } },
    { "focusing_a_new_webview",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, false);
            fake.fail("webviews.focus", "gone");
        },
        show_e, "failed to focus service webview: gone",
        [](auto& fake, auto&) {
            // A new webview is not closed again when focusing fails; the next show will find it
            // alive and take the warm path.
            others_hidden(fake);
            EXPECT_TRUE(fake.webview("svc_e")->visible);
            EXPECT_FALSE(fake.webview("svc_e")->focused);
        } },
    { "resolving_the_data_folder",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            four_shown_others(test, false);
            // Armed after the setup, which needs the same folder itself to open its services.
            fake.fail("paths.app_data_dir", "no home directory");
        },
        show_e, "failed to resolve app data directory: no home directory",
        [](auto& fake, auto&) {
            // Resolving the folder comes before the first hide, so this failure leaves the window
            // as the user had it.
            for (auto* label : { "svc_a", "svc_b", "svc_c", "svc_d" })
                EXPECT_TRUE(is_visible(fake, label)) << label;
        } },
    { "parking",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            test.open_for({ "a" });
            fake.fail("webviews.hide", "gone");
        },
        [](auto& fake) { return park_service(fake, "a"); }, "failed to hide service webview: gone",
        [](auto& fake, auto&) { EXPECT_TRUE(fake.webview("svc_a")->visible); } },
    { "positioning_on_resize",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            test.open_for({ "a" });
            fake.fail("webviews.set_position", "gone");
        },
        [](auto& fake) {
            return resize_service(fake, "a", { 1, 1, 400, 400 });
        },
        "failed to position service webview: gone",
        [](auto& fake, auto&) {
            // A failed move stops the resize before the size is touched, as it does in a show.
            EXPECT_EQ(fake.webview("svc_a")->position, (LogicalPosition { 240, 48 }));
            EXPECT_EQ(fake.webview("svc_a")->size, (LogicalSize { 940, 712 }));
        } },
    { "sizing_on_resize",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            test.open_for({ "a" });
            fake.fail("webviews.set_size", "gone");
        },
        [](auto& fake) {
            return resize_service(fake, "a", { 1, 1, 400, 400 });
        },
        "failed to size service webview: gone",
        [](auto& fake, auto&) {
            // The move to 1,1 stands although the size kept its old value.
            EXPECT_EQ(fake.webview("svc_a")->position, (LogicalPosition { 1, 1 }));
            EXPECT_EQ(fake.webview("svc_a")->size, (LogicalSize { 940, 712 }));
        } },
    { "hibernating",
        [](PlacementFailure& test) {
            auto& fake = test.platform();
            test.open_for({ "a" });
            // Parking first gives the webview a state worth checking: after the failed close it
            // must still exist and still be hidden.
            ASSERT_TRUE(park_service(fake, "a"));
            fake.fail("webviews.close", "busy");
        },
        [](auto& fake) { return hibernate_service(fake, "a"); }, "failed to hibernate service webview: busy",
        [](auto& fake, auto&) {
            // Leaves this function when the webview is gone, so the next line cannot follow a null
            // pointer.
            ASSERT_TRUE(fake.webview("svc_a"));
            EXPECT_FALSE(fake.webview("svc_a")->visible);
        } },
};

INSTANTIATE_TEST_SUITE_P(Rows, PlacementFailure, ::testing::ValuesIn(failure_rows),
    [](const ::testing::TestParamInfo<FailureRow>& param) { return std::string(param.param.name); });

} // namespace
} // namespace corvane::services
