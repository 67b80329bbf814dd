#include "config/defaults.h"
#include "config/validation.h"
#include "tests/support/file_bytes.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::config {
namespace {

std::string fixture(const std::string& name)
{
    return testing::read_bytes(std::filesystem::path(CORVANE_CONFIG_FIXTURES) / name);
}

// The fixture is written by hand from the documented defaults and layout, so this checks
// both the values and the file form byte for byte.
TEST(Defaults, FileFormMatchesTheHandWrittenFile)
{
    std::string expected = fixture("default_config.json");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(json::write_pretty(default_config()), expected);

    auto read = json::read<AppConfig>(expected);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, default_config());
}

TEST(Defaults, PassValidationUnchanged)
{
    AppConfig config = default_config();
    ASSERT_TRUE(validate_config(config));
    EXPECT_EQ(config, default_config());
}

TEST(Defaults, ActiveServiceBelongsToTheActiveWorkspace)
{
    AppConfig config = default_config();
    ASSERT_EQ(config.services.front().id, config.active_service_id);
    EXPECT_EQ(config.services.front().workspace_id, config.active_workspace_id);
}

TEST(Defaults, ServiceTakesSevenValuesAndSetsTheRest)
{
    ServiceDefinition made = service("id", "ws", "Name", "https://example.test/", "IT", "#123456", 4);
    EXPECT_EQ(made.id, "id");
    EXPECT_EQ(made.workspace_id, "ws");
    EXPECT_EQ(made.name, "Name");
    EXPECT_EQ(made.url, "https://example.test/");
    EXPECT_EQ(made.icon_text, "IT");
    EXPECT_EQ(made.color, "#123456");
    EXPECT_EQ(made.sort_order, 4u);
    EXPECT_EQ(made.unread_count, 0u);
    EXPECT_EQ(made.hibernation, (HibernationPolicy { .suspend_after_seconds = 20, .keep_warm = false }));
}

} // namespace
} // namespace corvane::config
