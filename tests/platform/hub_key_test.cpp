// Which key presses in a service's page the hub takes, and the spell checker's languages for a
// locale: the pure rules the GTK backend applies.

#include "platform/hub_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::platform {
namespace {

struct KeyCase {
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool taken = false;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << (c.ctrl ? "Ctrl+" : "") << (c.alt ? "Alt+" : "") << c.key; }

class HubKey : public ::testing::TestWithParam<KeyCase> { };

TEST_P(HubKey, IsTakenOnlyWhenTheHubUsesIt)
{
    const auto& c = GetParam();
    EXPECT_EQ(is_hub_key(c.key, c.ctrl, c.alt), c.taken);
}

INSTANTIATE_TEST_SUITE_P(Keys, HubKey,
    ::testing::Values(
        // The hub's own: a service by its number and the workspace keys, with Alt or without.
        KeyCase { "1", true, false, true }, KeyCase { "9", true, false, true }, KeyCase { "5", true, true, true },
        KeyCase { "[", true, false, true }, KeyCase { "]", true, true, true },
        // The browser keys, with Control alone; either case of a letter (Shift or Caps Lock).
        KeyCase { "f", true, false, true }, KeyCase { "F", true, false, true }, KeyCase { "r", true, false, true },
        KeyCase { "+", true, false, true }, KeyCase { "=", true, false, true }, KeyCase { "-", true, false, true },
        KeyCase { "0", true, false, true }, KeyCase { "f", true, true, false }, KeyCase { "0", true, true, false },
        KeyCase { "F5", false, false, true }, KeyCase { "F5", true, false, true }, KeyCase { "F5", false, true, false },
        KeyCase { "ArrowLeft", false, true, true }, KeyCase { "ArrowRight", false, true, true },
        // What the page keeps: its own shortcuts, typing, plain arrows, words that merely start
        // like a hub key.
        KeyCase { "k", true, false, false }, KeyCase { "c", true, false, false }, KeyCase { "v", true, false, false },
        KeyCase { "1", false, false, false }, KeyCase { "f", false, false, false }, KeyCase { "[", false, true, false },
        KeyCase { "ArrowLeft", false, false, false }, KeyCase { "ArrowLeft", true, true, false },
        KeyCase { "ArrowRight", true, false, false }, KeyCase { "F6", false, false, false },
        KeyCase { "F9", false, false, true }, KeyCase { "F9", true, false, false },
        KeyCase { "F9", false, true, false }, KeyCase { "F55", false, false, false },
        KeyCase { "10", true, false, false }, KeyCase { "", true, false, false }));

TEST(SpellingLanguages, ComeFromTheLocaleNamesWithoutEncodingModifierOrRepeats)
{
    std::vector<std::string> names { "de_AT.UTF-8@euro", "de_AT", "de.UTF-8", "de", "en_GB", "C.UTF-8", "C", "POSIX" };
    EXPECT_THAT(spelling_languages(names), ::testing::ElementsAre("de_AT", "de", "en_GB"));
}

TEST(SpellingLanguages, ALocaleWithoutALanguageGetsEnglish)
{
    std::vector<std::string> c_locale { "C.UTF-8", "C" };
    EXPECT_THAT(spelling_languages(c_locale), ::testing::ElementsAre("en_US"));
    EXPECT_THAT(spelling_languages({}), ::testing::ElementsAre("en_US"));
}

} // namespace
} // namespace corvane::platform
