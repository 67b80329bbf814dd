// Light and dark: the desktop's preference, the user's choice over it, and what the platform and
// the shell page are told.

#include "config/config_files.h"
#include "host/app.h"
#include "host/bridge.h"
#include "tests/host/host_fixture.h"
#include "tests/support/file_bytes.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace corvane::host {
namespace {

using platform::ColorScheme;

class Appearance : public HostTest {
protected:
    // The schemes the shell page was told, in order.
    std::vector<std::string> told() const
    {
        std::vector<std::string> schemes;
        for (const auto& event : fake.shell_events()) {
            if (event.name == "color-scheme-changed")
                schemes.push_back(event.payload_json);
        }
        return schemes;
    }

    std::string asked()
    {
        auto answer = handle_call(fake, call("color_scheme"));
        return answer ? *answer : answer.error();
    }

    Result<std::string> choose(std::string scheme)
    {
        return handle_call(fake,
            call("save_preferences",
                R"({"preferences":{"version":1,"doNotDisturb":false,"colorScheme":")" + scheme
                    + R"(","services":[]}})"));
    }
};

constexpr const char* dark = R"({"scheme":"dark"})";
constexpr const char* light = R"({"scheme":"light"})";

TEST_F(Appearance, FollowsTheDesktopUntilTheUserChoosesAndAgainAfter)
{
    fake.set_desktop_color_scheme(ColorScheme::dark);
    ASSERT_TRUE(setup(fake));
    EXPECT_TRUE(fake.dark_scheme_in_use());
    EXPECT_EQ(asked(), dark);

    fake.set_desktop_color_scheme(ColorScheme::light);
    EXPECT_FALSE(fake.dark_scheme_in_use());
    // No preference is drawn light: nothing changes, nobody is told.
    fake.set_desktop_color_scheme(ColorScheme::none);
    EXPECT_THAT(told(), ::testing::ElementsAre(light));

    // The user's choice wins over the desktop's, whichever way the desktop goes.
    ASSERT_TRUE(choose("dark"));
    fake.set_desktop_color_scheme(ColorScheme::light);
    EXPECT_TRUE(fake.dark_scheme_in_use());
    EXPECT_EQ(asked(), dark);
    ASSERT_TRUE(choose("light"));
    fake.set_desktop_color_scheme(ColorScheme::dark);
    EXPECT_EQ(asked(), light);

    // Back to the desktop's: dark, as it is now.
    ASSERT_TRUE(choose("system"));
    EXPECT_EQ(asked(), dark);
    EXPECT_THAT(told(), ::testing::ElementsAre(light, dark, light, dark));
}

TEST_F(Appearance, AChoiceSavedEarlierHoldsFromTheStart)
{
    config::Preferences preferences;
    preferences.color_scheme = "dark";
    ASSERT_TRUE(config::save_preferences(fake.paths(), preferences));
    ASSERT_TRUE(setup(fake));
    EXPECT_EQ(fake.calls_of("use_dark_scheme"), std::vector<std::string> { "use_dark_scheme dark" });
    fake.set_desktop_color_scheme(ColorScheme::light);
    EXPECT_EQ(asked(), dark);
}

TEST_F(Appearance, UnreadablePreferencesFollowTheDesktopAndStayAsTheyAre)
{
    auto file = scratch.path() / "config" / "app.corvane.Corvane" / "preferences.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string broken = R"({"version": 1, "colorScheme": "dark", )";
    testing::write_bytes(file, broken);
    ASSERT_TRUE(setup(fake));
    EXPECT_EQ(asked(), light);
    fake.set_desktop_color_scheme(ColorScheme::dark);
    EXPECT_EQ(asked(), dark);
    EXPECT_EQ(testing::read_bytes(file), broken);

    // A choice the hub does not know is refused, and the look stays.
    auto refused = choose("sepia");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid preferences: unknown color scheme 'sepia': expected system, light or dark");
    EXPECT_EQ(asked(), dark);
}

} // namespace
} // namespace corvane::host
