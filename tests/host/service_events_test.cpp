/*
 * Carries events of service webviews to the shell page and checks what arrives there: titles,
 * ended page processes and download steps, plus the commands that open downloads and list live
 * services. Events are raised on the fake under a webview label, and the tests parse the JSON the
 * shell page would get, where "svc_mail" appears as the id "mail". Text from a page first passes
 * through untrusted_text, which is tested on its own at the top. Titles are also paced by a clock,
 * so tests that send several must advance it between them.
 */
#include "host/app.h"
#include "host/bridge.h"
#include "host/pacing.h"
#include "host/untrusted_text.h"
#include "tests/host/host_fixture.h"

#include <gmock/gmock.h>

namespace corvane::host {
namespace {

// One case for untrusted_text: the bytes a page hands over and the exact bytes expected back.
struct Text {
    const char* name;
    std::string given;
    std::string expected;
};

// Shows a failed case by its name; the raw texts run up to 100 KiB and would flood the output.
void PrintTo(const Text& text, std::ostream* out) { *out << text.name; }

// Needed for characters of more than one byte, since std::string's fill constructor repeats a
// single char. Zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

class UntrustedText : public ::testing::TestWithParam<Text> { };

// The limit counts code points, not bytes, so a capped text can be longer than 1024 bytes.
TEST_P(UntrustedText, IsWellFormedAndCappedByCodePoints)
{
    EXPECT_EQ(untrusted_text(GetParam().given), GetParam().expected);
}

// Worked through: 2000 two-byte characters are 4000 bytes and are cut to 1024 characters, or 2048
// bytes. In the ill-formed case ED A0 80 gives three replacements, one for each byte, and the
// stray 80 after "z" a fourth.
INSTANTIATE_TEST_SUITE_P(Texts, UntrustedText,
    ::testing::Values(Text { "plain", "(3) Inbox", "(3) Inbox" }, Text { "empty", "", "" },
        Text { "at_the_limit", std::string(1024, 'a'), std::string(1024, 'a') },
        Text { "over_the_limit", std::string(100 * 1024, 'a'), std::string(1024, 'a') },
        // Two-byte characters: the cut falls between characters, never inside one.
        Text { "multibyte_over_the_limit", repeated("\xC3\xA9", 2000), repeated("\xC3\xA9", 1024) },
        // A surrogate written as UTF-8 (what a lone surrogate becomes in careless conversions)
        // and a stray continuation byte each become U+FFFD.
        Text { "ill_formed", "a\xED\xA0\x80z\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD" }),
    [](const ::testing::TestParamInfo<Text>& param) { return std::string(param.param.name); });

// Fixture with the host set up and one service, "mail", whose webview is "svc_mail" over the main
// window.
class ServiceEvents : public HostTest {
protected:
    ServiceEvents()
    {
        EXPECT_TRUE(setup(fake));
        platform::ChildWebview service;
        service.label = "svc_mail";
        service.parent = "main";
        EXPECT_TRUE(fake.webviews().add_child(service));
    }

    // The title the shell page received in the last event, read back as the page's JSON.parse would.
    std::string received_title()
    {
        EXPECT_FALSE(fake.shell_events().empty());
        auto& last = fake.shell_events().back();
        EXPECT_EQ(last.name, "service-title-changed");
        auto payload = json::parse(last.payload_json);
        EXPECT_TRUE(payload) << last.payload_json;
        // fail stands in when the payload didn't parse, so a bad parse and a wrong shape both end
        // up in the one check below.
        auto title = payload ? json::read<ServiceTitleChanged>(*payload) : fail("no payload");
        EXPECT_TRUE(title) << (title ? "" : title.error());
        if (!title)
            return {};
        EXPECT_EQ(title->id, "mail");
        return title->title;
    }
};

TEST_F(ServiceEvents, TitlesReachTheShellPageAsDataAndCapped)
{
    // Text that would end a string, a script element or a line if it were ever spliced into
    // script source; it must come back exactly as it went in.
    const std::vector<std::string> hostile = {
        R"(it's "quoted")",
        R"(back\slash \" \u0041 \\)",
        "</script><script>window.__pwned = 1</script>",
        "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
        "tab\tnew\nline\r\x01",
        "'); window.__pwned = 1; ('",
    };
    // Each a moment after the last, so that none is held back by the pacing (pacing_test.cpp).
    for (auto& title : hostile) {
        // Each title must come back byte for byte, line breaks and control characters included:
        // titles are carried as JSON data and are not flattened as notification text is.
        ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { title }));
        EXPECT_EQ(received_title(), title);
        fake.advance_clock(title_interval);
    }

    // 102400 letters go in and untrusted_text_limit come out, so the cap is applied on the way to
    // the page and not just in the function tested above.
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { std::string(100 * 1024, 'x') }));
    EXPECT_EQ(received_title(), std::string(untrusted_text_limit, 'x'));
    fake.advance_clock(title_interval);

    // ED B0 80 is a low surrogate written as UTF-8; its three bytes come back as three U+FFFD.
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "lone \xED\xB0\x80 surrogate" }));
    EXPECT_EQ(received_title(), "lone \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate");
    // Six titles from the list and the two after it make eight events, so none was held back,
    // merged or sent twice.
    EXPECT_EQ(fake.shell_events().size(), hostile.size() + 2);
}

TEST_F(ServiceEvents, OnlyServiceWebviewsAreForwarded)
{
    // Two labels that name no service: "main" lacks the prefix, and "svc_" has the prefix but no
    // id after it. Neither may produce an event.
    ASSERT_TRUE(fake.raise_webview_event("main", platform::TitleChanged { "Corvane" }));
    platform::ChildWebview odd;
    odd.label = "svc_";
    odd.parent = "main";
    ASSERT_TRUE(fake.webviews().add_child(odd));
    ASSERT_TRUE(fake.raise_webview_event("svc_", platform::TitleChanged { "x" }));
    EXPECT_TRUE(fake.shell_events().empty());
}

TEST_F(ServiceEvents, AFailedSendIsDropped)
{
    // Only the first send fails. Raising the event still succeeds, so a shell page that can't be
    // reached does not turn into an error for the webview.
    fake.fail("emit_to_shell", "the shell page is gone", platform::FailureSpec().only(1));
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "(1) Inbox" }));
    EXPECT_TRUE(fake.shell_events().empty());
    // Without this step the second title could be held back by the pacing and the test would not
    // show that sending works again.
    fake.advance_clock(title_interval);
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "(2) Inbox" }));
    EXPECT_EQ(received_title(), "(2) Inbox");
}

// Checks the last event's name and reads its payload as the given type. On failure it returns a
// default Payload, so the caller's own checks still run and report.
template <class Payload> Payload last_payload(const platform::FakePlatform& fake, std::string_view name)
{
    EXPECT_FALSE(fake.shell_events().empty());
    // EXPECT_FALSE above doesn't stop the function, and back() on an empty list is undefined, so
    // it has to return here.
    if (fake.shell_events().empty())
        return {};
    auto& last = fake.shell_events().back();
    EXPECT_EQ(last.name, name);
    auto parsed = json::parse(last.payload_json);
    auto payload = parsed ? json::read<Payload>(*parsed) : fail("no payload");
    EXPECT_TRUE(payload) << last.payload_json;
    return payload ? *payload : Payload {};
}

// One way a page process can end, with the reason and the limit that the shell page should be
// told.
struct Ending {
    const char* name;
    platform::PageProcessEnded ended;
    const char* reason;
    std::uint32_t limit;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// Takes the fixture of ServiceEvents, so "svc_mail" is already there as the webview whose process
// ends.
class ProcessEnd : public ServiceEvents, public ::testing::WithParamInterface<Ending> { };

// The dead page's webview goes at once: an empty webview would lie over the pane that says what
// happened, and the next open must start the service afresh.
TEST_P(ProcessEnd, ClosesTheDeadWebviewAndTellsThePageWhy)
{
    // A second service shows that just the dead webview is closed: "svc_chat" and "main" must both
    // survive.
    platform::ChildWebview other;
    other.label = "svc_chat";
    other.parent = "main";
    ASSERT_TRUE(fake.webviews().add_child(other));

    ASSERT_TRUE(fake.raise_webview_event("svc_mail", GetParam().ended));
    EXPECT_FALSE(fake.webviews().exists("svc_mail"));
    EXPECT_TRUE(fake.webviews().exists("svc_chat"));
    EXPECT_TRUE(fake.webviews().exists("main"));
    // The event still carries the id "mail" although its webview is already closed.
    auto ended = last_payload<ServiceProcessEnded>(fake, "service-process-ended");
    EXPECT_EQ(ended.id, "mail");
    EXPECT_EQ(ended.reason, GetParam().reason);
    EXPECT_EQ(ended.memory_limit_mib, GetParam().limit);
}

// The limit is passed on as given, 300 for the memory case and 0 for the others. The page is told
// "memory-limit" with a hyphen, which a test name can't contain, hence the underscore in the first
// field.
INSTANTIATE_TEST_SUITE_P(Reasons, ProcessEnd,
    ::testing::Values(Ending { "crashed", { platform::ProcessEnd::crashed, 0 }, "crashed", 0 },
        Ending { "killed", { platform::ProcessEnd::killed, 0 }, "killed", 0 },
        Ending { "memory_limit", { platform::ProcessEnd::memory_limit, 300 }, "memory-limit", 300 }),
    [](const ::testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

TEST_F(ServiceEvents, ADownloadIsReportedStepByStepWithItsNameAsCappedData)
{
    // Markup shows that the name travels as plain data, and the 5000 letters push it over the cap,
    // so the ".pdf" at the end is cut off.
    const std::string hostile = "</script><img src=x onerror=alert(1)>" + std::string(5000, 'a') + ".pdf";
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::DownloadStarted { 7, hostile }));
    auto started = last_payload<ServiceDownload>(fake, "service-download");
    EXPECT_EQ(started.id, "mail");
    EXPECT_EQ(started.download, 7u);
    EXPECT_EQ(started.state, "started");
    EXPECT_EQ(started.file_name, untrusted_text(hostile));
    // size() counts bytes, which equals the limit in characters here because the name is all
    // ASCII.
    EXPECT_EQ(started.file_name.size(), untrusted_text_limit);

    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::DownloadProgress { 7, 512, 2048 }));
    auto progress = last_payload<ServiceDownload>(fake, "service-download");
    EXPECT_EQ(progress.state, "progress");
    EXPECT_EQ(progress.received, 512u);
    EXPECT_EQ(progress.total, 2048u);
    // A progress report has no file name, so the receiver must tie it to the started download by
    // its number, 7.
    EXPECT_EQ(progress.file_name, "");

    // The service is hibernated meanwhile: the download goes on and is still reported as its.
    ASSERT_TRUE(fake.webviews().close("svc_mail"));
    // The id is taken from the event's label, so it is still "mail" with no such webview left. The
    // finished name may also differ from the one at the start.
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::DownloadFinished { 7, "report (1).pdf" }));
    auto finished = last_payload<ServiceDownload>(fake, "service-download");
    EXPECT_EQ(finished.id, "mail");
    EXPECT_EQ(finished.state, "finished");
    EXPECT_EQ(finished.file_name, "report (1).pdf");

    // Download 8 was never reported as started, yet its failure is passed on, so a receiver must
    // cope with a number it has not seen.
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::DownloadFailed { 8, "connection reset" }));
    auto failed = last_payload<ServiceDownload>(fake, "service-download");
    EXPECT_EQ(failed.download, 8u);
    EXPECT_EQ(failed.state, "failed");
    EXPECT_EQ(failed.reason, "connection reset");
}

TEST_F(ServiceEvents, OnlyAFinishedDownloadIsOpenedAndOnlyByItsId)
{
    // An unknown download and one still running get the same answer, "no finished download 3";
    // only the words in front tell the two commands apart.
    EXPECT_EQ(handle_call(fake, call("open_download", R"({"download":3})")).error(),
        "failed to open the download: no finished download 3");
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::DownloadStarted { 3, "a.txt" }));
    EXPECT_EQ(handle_call(fake, call("show_download", R"({"download":3})")).error(),
        "failed to show the download in its folder: no finished download 3");

    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::DownloadFinished { 3, "a.txt" }));
    EXPECT_EQ(handle_call(fake, call("open_download", R"({"download":3})")), "null");
    EXPECT_EQ(handle_call(fake, call("show_download", R"({"download":3})")), "null");
    // Four entries for two successes: the refused attempts reached the platform too, so it is the
    // platform that knows which downloads are finished. "file" comes from open_download and
    // "folder" from show_download.
    EXPECT_EQ(fake.calls_of("open_download"),
        (std::vector<std::string> {
            "open_download 3 file", "open_download 3 folder", "open_download 3 file", "open_download 3 folder" }));
    // A path is never taken from the page.
    EXPECT_THAT(handle_call(fake, call("open_download", R"({"download":"/etc/passwd"})")).error(),
        ::testing::StartsWith("invalid args `download` for command `open_download`"));
}

TEST_F(ServiceEvents, LiveServicesNamesTheServiceWebviewsAndTheShellRestarts)
{
    // The main window's own webview is left out of the list, and the ids come without the "svc_"
    // prefix.
    EXPECT_EQ(handle_call(fake, call("live_services")), R"({"ids":["mail"],"shellRestarts":0})");
    platform::ChildWebview chat;
    chat.label = "svc_chat";
    chat.parent = "main";
    ASSERT_TRUE(fake.webviews().add_child(chat));
    fake.set_shell_page_restarts(2);
    // "chat" was added after "mail" but is listed first, so the order is not the order of opening.
    EXPECT_EQ(handle_call(fake, call("live_services")), R"({"ids":["chat","mail"],"shellRestarts":2})");
    ASSERT_TRUE(fake.webviews().close("svc_mail"));
    ASSERT_TRUE(fake.webviews().close("svc_chat"));
    // With no service left the list is empty but present, and the restart count stays, since it
    // belongs to the shell page and not to a service.
    EXPECT_EQ(handle_call(fake, call("live_services")), R"({"ids":[],"shellRestarts":2})");
}

} // namespace
} // namespace corvane::host
