#include "base/messages.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace corvane;

// The environment a test sets: each variable of the locale, unset when empty.
struct Environment {
    const char* language = "";
    const char* lc_all = "";
    const char* lc_messages = "";
    const char* lang = "";
};

class Messages : public ::testing::Test {
protected:
    static constexpr std::array<const char*, 5> variables { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LOCPATH" };

    void SetUp() override
    {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            const char* value = std::getenv(variables[i]);
            m_saved[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        init_messages(CORVANE_TEST_CATALOGUES);
    }

    void TearDown() override
    {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            if (m_saved[i])
                setenv(variables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(variables[i]);
        }
        std::setlocale(LC_MESSAGES, "C");
    }

    // Takes the message locale from `environment` as the program's start-up does.
    static void use(const Environment& environment)
    {
        auto set = [](const char* name, const char* value) {
            if (*value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("LANGUAGE", environment.language);
        set("LC_ALL", environment.lc_all);
        set("LC_MESSAGES", environment.lc_messages);
        set("LANG", environment.lang);
        setenv("LOCPATH", CORVANE_TEST_LOCPATH, 1);
        // A locale that cannot be set leaves the one before: start each case from "C".
        std::setlocale(LC_MESSAGES, "C");
        std::setlocale(LC_MESSAGES, "");
    }

private:
    std::array<std::optional<std::string>, variables.size()> m_saved;
};

TEST_F(Messages, TheLocaleChoosesTheCatalogueInPosixOrderWithLanguageFirst)
{
    struct Case {
        const char* why;
        Environment environment;
        const char* language;
        const char* quit;
    };
    const Case cases[] = {
        { "nothing set", {}, "en", "Quit" },
        { "LANG alone", { .lang = "de_DE.UTF-8" }, "de", "Beenden" },
        { "LC_MESSAGES over LANG", { .lc_messages = "C.UTF-8", .lang = "de_DE.UTF-8" }, "en", "Quit" },
        { "LC_MESSAGES alone", { .lc_messages = "de_DE.UTF-8", .lang = "C.UTF-8" }, "de", "Beenden" },
        { "LC_ALL over LC_MESSAGES", { .lc_all = "C.UTF-8", .lc_messages = "de_DE.UTF-8" }, "en", "Quit" },
        { "LC_ALL over LANG", { .lc_all = "de_DE.UTF-8", .lang = "C.UTF-8" }, "de", "Beenden" },
        { "LANGUAGE over the locale", { .language = "de", .lang = "C.UTF-8" }, "de", "Beenden" },
        { "LANGUAGE in its order", { .language = "en:de", .lang = "de_DE.UTF-8" }, "en", "Quit" },
        { "a LANGUAGE entry without a catalogue is passed", { .language = "fr:de", .lang = "C.UTF-8" }, "de",
            "Beenden" },
        { "a region falls back to its language", { .language = "de_AT", .lang = "C.UTF-8" }, "de", "Beenden" },
        { "no catalogue for any: the English source", { .language = "fr", .lang = "C.UTF-8" }, "en", "Quit" },
        { "the C locale ignores LANGUAGE", { .language = "de", .lc_all = "C" }, "en", "Quit" },
        { "a locale the system lacks is C", { .language = "de", .lang = "xx_XX.UTF-8" }, "en", "Quit" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.why);
        use(test.environment);
        EXPECT_EQ(message_language(), test.language);
        EXPECT_STREQ(tr("Quit"), test.quit);
    }
}

TEST_F(Messages, AnUntranslatedTextIsItsSource)
{
    use({ .lang = "de_DE.UTF-8" });
    EXPECT_STREQ(tr("a text no catalogue has"), "a text no catalogue has");
    EXPECT_STREQ(tr(""), "");
    EXPECT_EQ(tr_format("{first} and {second}", { { "second", "two" }, { "first", "1" } }), "1 and two");
    // A translation fills the same places, where its language puts them.
    EXPECT_EQ(tr_format("service '{id}' references missing workspace '{workspace}'",
                  { { "id", "mail" }, { "workspace", "w" } }),
        "der Dienst 'mail' verweist auf den fehlenden Arbeitsbereich 'w'");
    // A place the values do not name stays as it is written rather than losing the text.
    EXPECT_EQ(tr_format("{first} and {third}", { { "first", "1" } }), "{first} and {third}");
}

} // namespace
