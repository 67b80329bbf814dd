/*
 * Follows text from a service's webview through the host to the shell page. The parameterised
 * cases feed strings straight to untrusted_text and compare the result byte for byte. The fixture
 * cases go the whole way: a title event is raised on the fake platform, the handler that setup
 * installed forwards it, and the test reads the last recorded shell event back out of its JSON.
 * The service webview has to be added before an event can be raised for it.
 */
#include "host/app.h"
#include "host/bridge.h"
#include "host/untrusted_text.h"
#include "tests/host/host_fixture.h"

#include <gmock/gmock.h>

namespace corvane::host {
namespace {

struct Text {
    const char* name;
    std::string given;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failure
// shows the case's name instead of up to 100 KiB of text.
void PrintTo(const Text& text, std::ostream* out) { *out << text.name; }

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

class UntrustedText : public ::testing::TestWithParam<Text> { };

TEST_P(UntrustedText, IsWellFormedAndCappedByCodePoints)
{
    EXPECT_EQ(untrusted_text(GetParam().given), GetParam().expected);
}

// Replacement goes by byte, not by sequence: the three bytes ED A0 80 give three U+FFFD and the
// lone 80 after the z gives a fourth. The cap counts code points, so the multibyte case keeps 1024
// characters, which are 2048 bytes.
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
        // A payload that did not parse becomes an error of the same result type, so both kinds of
        // failure end in the one check below.
        auto title = payload ? json::read<ServiceTitleChanged>(*payload) : fail("no payload");
        EXPECT_TRUE(title) << (title ? "" : title.error());
        if (!title)
            return {};
        // The page knows the service by its id, which is the webview's label without the "svc_"
        // prefix.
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
    for (auto& title : hostile) {
        ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { title }));
        EXPECT_EQ(received_title(), title);
    }

    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { std::string(100 * 1024, 'x') }));
    EXPECT_EQ(received_title(), std::string(untrusted_text_limit, 'x'));

    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "lone \xED\xB0\x80 surrogate" }));
    EXPECT_EQ(received_title(), "lone \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate");
    // One event for each title raised: six hostile ones, the long one and the ill-formed one,
    // eight in all.
    EXPECT_EQ(fake.shell_events().size(), hostile.size() + 2);
}

// Neither label names a service: "main" lacks the prefix, and "svc_" has nothing after it to serve
// as an id.
TEST_F(ServiceEvents, OnlyServiceWebviewsAreForwarded)
{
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
    // Only the first send fails. Raising the event still succeeds, and the failed title is not
    // queued for later.
    fake.fail("emit_to_shell", "the shell page is gone", platform::FailureSpec().only(1));
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "(1) Inbox" }));
    EXPECT_TRUE(fake.shell_events().empty());
    ASSERT_TRUE(fake.raise_webview_event("svc_mail", platform::TitleChanged { "(2) Inbox" }));
    EXPECT_EQ(received_title(), "(2) Inbox");
}

} // namespace
} // namespace corvane::host
