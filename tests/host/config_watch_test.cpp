// workspaces.json changed on disk while the hub runs: the page hears of every change that is
// not the hub's own save, with the configuration the file now holds or the reader's message.

#include "config/config_files.h"
#include "config/defaults.h"
#include "host/app.h"
#include "host/bridge.h"
#include "host/config_watch.h"
#include "tests/host/host_fixture.h"
#include "tests/support/file_bytes.h"
#include "json/json.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

namespace corvane::host {
namespace {

class ConfigWatch : public HostTest {
protected:
    ConfigWatch()
    {
        EXPECT_TRUE(watch_config_file(fake));
        // The page starts: the hub writes the first-start file and gives it to the page.
        EXPECT_TRUE(handle_call(fake, call("load_config")));
    }

    // Someone else replaces the file's content, and the desktop's file monitor reports it.
    void edit_externally(const std::string& text)
    {
        testing::write_bytes(config_file(), text);
        ASSERT_TRUE(fake.file_changed(config_file()));
    }

    std::vector<platform::ShellEvent> changes() const
    {
        std::vector<platform::ShellEvent> found;
        for (const auto& event : fake.shell_events())
            if (event.name == "config-file-changed")
                found.push_back(event);
        return found;
    }

    static std::string changed_to(const config::AppConfig& config)
    {
        ConfigFileChanged changed;
        changed.config = config;
        return json::write_compact(changed);
    }
};

TEST_F(ConfigWatch, SetupWatchesTheConfigurationFile)
{
    platform::FakePlatform started;
    started.add_window("main");
    started.set_home(scratch.path());
    ASSERT_TRUE(setup(started));
    EXPECT_THAT(started.watched_files(), ::testing::ElementsAre(config_file()));
}

TEST_F(ConfigWatch, AValidEditReachesThePageValidated)
{
    config::AppConfig edited = config::default_config();
    edited.services[1].name = "Team chat";
    // Validation's work shows in what the page gets: an idle time below five seconds is raised.
    edited.services[1].hibernation.suspend_after_seconds = 1;
    edit_externally(json::write_pretty(edited));

    config::AppConfig expected = edited;
    expected.services[1].hibernation.suspend_after_seconds = 5;
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(changes()[0].payload_json, changed_to(expected));
    EXPECT_THAT(changes()[0].payload_json, ::testing::HasSubstr("\"error\":\"\""));
}

TEST_F(ConfigWatch, AnInvalidEditReachesThePageAsTheReadersMessage)
{
    edit_externally("{\n  \"version\": 1,\n");
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(changes()[0].payload_json,
        R"({"config":null,"error":"failed to parse config: EOF while parsing a value at line 3 column 0"})");

    // A configuration that parses but breaks a rule is reported with validation's message.
    config::AppConfig twins = config::default_config();
    twins.services[1].id = twins.services[0].id;
    edit_externally(json::write_pretty(twins));
    ASSERT_EQ(changes().size(), 2u);
    EXPECT_EQ(changes()[1].payload_json, R"({"config":null,"error":"duplicate service id 'gmail-work'"})");
}

TEST_F(ConfigWatch, ARemovedFileIsReported)
{
    std::filesystem::remove(config_file());
    ASSERT_TRUE(fake.file_changed(config_file()));
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(
        changes()[0].payload_json, R"({"config":null,"error":"failed to read config: No such file or directory"})");
}

TEST_F(ConfigWatch, TheHubsOwnSavesAndRepeatedReportsAreNotPassedOn)
{
    config::AppConfig saved = config::default_config();
    saved.services[0].name = "Saved by the page";
    ASSERT_TRUE(handle_call(fake, call("save_config", R"({"config":)" + json::write_compact(saved) + "}")));
    ASSERT_TRUE(fake.file_changed(config_file()));
    EXPECT_THAT(changes(), ::testing::IsEmpty()) << "the hub's own save";

    ASSERT_TRUE(fake.file_changed(config_file()));
    EXPECT_THAT(changes(), ::testing::IsEmpty()) << "a report without a change";

    saved.services[0].name = "Edited by hand";
    edit_externally(json::write_pretty(saved));
    ASSERT_TRUE(fake.file_changed(config_file()));
    EXPECT_EQ(changes().size(), 1u) << "one change, reported twice by the monitor";

    // The page keeps its own version: the hub's save is again its own.
    saved.services[0].name = "Kept by the page";
    ASSERT_TRUE(handle_call(fake, call("save_config", R"({"config":)" + json::write_compact(saved) + "}")));
    ASSERT_TRUE(fake.file_changed(config_file()));
    EXPECT_EQ(changes().size(), 1u);
}

TEST_F(ConfigWatch, AFailedSendIsDropped)
{
    fake.fail("emit_to_shell", "the page is gone");
    edit_externally("[]");
    EXPECT_THAT(changes(), ::testing::IsEmpty());
    EXPECT_TRUE(fake.file_changed(config_file()));
}

} // namespace
} // namespace corvane::host
