// Starting at login: the entry in the desktop's autostart folder is the setting itself, written
// and removed through the bridge and read back from whatever the folder holds.

#include "host/autostart.h"
#include "host/bridge.h"
#include "tests/host/host_fixture.h"
#include "tests/support/file_bytes.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

namespace corvane::host {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Autostart : public HostTest {
protected:
    std::filesystem::path folder() const { return scratch.path() / "config" / "autostart"; }
    std::filesystem::path entry() const { return folder() / "app.corvane.Corvane.desktop"; }

    void write_entry(const std::string& text)
    {
        std::filesystem::create_directories(folder());
        testing::write_bytes(entry(), text);
    }

    Result<std::string> set(bool enabled)
    {
        return handle_call(fake, call("set_start_at_login", enabled ? R"({"enabled":true})" : R"({"enabled":false})"));
    }
};

TEST_F(Autostart, TurningItOnWritesAHiddenStartAndOffRemovesIt)
{
    EXPECT_EQ(handle_call(fake, call("start_at_login")), "false");

    ASSERT_EQ(set(true), "true");
    auto text = testing::read_bytes(entry());
    EXPECT_THAT(text, StartsWith("[Desktop Entry]\n"));
    EXPECT_THAT(text, HasSubstr("\nType=Application\n"));
    EXPECT_THAT(text, HasSubstr("\nExec=corvane --hidden\n"));
    EXPECT_EQ(handle_call(fake, call("start_at_login")), "true");
    // Nothing but the entry is left in the folder (no temporary of the atomic write).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);

    ASSERT_EQ(set(false), "false");
    EXPECT_FALSE(std::filesystem::exists(entry()));
    // Already off: still no failure.
    EXPECT_EQ(set(false), "false");
}

TEST_F(Autostart, TheEntryOnDiskIsTheSetting)
{
    ASSERT_EQ(set(true), "true");
    // Deleted by hand: off.
    std::filesystem::remove(entry());
    EXPECT_EQ(handle_call(fake, call("start_at_login")), "false");

    // Turned off by the desktop's own settings: off, and turning it on again writes ours.
    write_entry("[Desktop Entry]\nType=Application\nExec=corvane --hidden\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(handle_call(fake, call("start_at_login")), "false");
    EXPECT_EQ(set(true), "true");
    EXPECT_EQ(testing::read_bytes(entry()), autostart_entry_text());
}

struct EntryCase {
    const char* name;
    const char* text;
    bool enabled;
};

class EntryState : public ::testing::TestWithParam<EntryCase> { };

TEST_P(EntryState, ReadsAsTheDesktopWould) { EXPECT_EQ(autostart_entry_enabled(GetParam().text), GetParam().enabled); }

INSTANTIATE_TEST_SUITE_P(Entries, EntryState,
    ::testing::Values(EntryCase { "Empty", "", true },
        EntryCase { "Hidden", "[Desktop Entry]\nExec=corvane\nHidden=true\n", false },
        EntryCase { "GnomeDisabled", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false },
        EntryCase { "BlanksAroundTheEquals", "[Desktop Entry]\r\n  Hidden = true \r\n", false },
        EntryCase { "ExplicitlyOn", "[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true },
        EntryCase { "CommentedOut", "[Desktop Entry]\n# Hidden=true\n", true },
        EntryCase { "OtherGroupOnly", "[Desktop Action Quit]\nHidden=true\n[Desktop Entry]\nExec=corvane\n", true },
        EntryCase { "LaterGroup", "[Desktop Entry]\nExec=corvane\n[Desktop Action Quit]\nHidden=true\n", true },
        EntryCase { "OtherValue", "[Desktop Entry]\nHidden=yes\n", true }),
    [](const ::testing::TestParamInfo<EntryCase>& param) { return std::string(param.param.name); });

TEST_F(Autostart, FailuresAreOneMessage)
{
    // The autostart folder's name is taken by a file: the folder cannot be made.
    std::filesystem::create_directories(folder().parent_path());
    testing::write_bytes(folder(), "not a folder");
    auto on = set(true);
    ASSERT_FALSE(on);
    EXPECT_THAT(on.error(), StartsWith("failed to create the autostart folder: "));
    std::filesystem::remove(folder());

    // Something that is no file where the entry should be: reported, never counted as off.
    std::filesystem::create_directories(entry() / "inside");
    auto read = handle_call(fake, call("start_at_login"));
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error(), StartsWith("failed to read the autostart entry: "));
    auto off = set(false);
    ASSERT_FALSE(off);
    EXPECT_THAT(off.error(), StartsWith("failed to remove the autostart entry: "));
    std::filesystem::remove_all(entry());

    fake.fail("paths.autostart_dir", "no home");
    auto unnamed = set(true);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error(), "failed to resolve the autostart folder: no home");
}

} // namespace
} // namespace corvane::host
