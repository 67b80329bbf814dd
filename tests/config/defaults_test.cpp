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

// The fixture is config/default_config.json itself (a link to it), the one source of the
// built-in configuration that the host compiles in and the page imports. It is kept in the
// layout the program writes, so a first start writes it byte for byte.
TEST(Defaults, FileFormMatchesTheSourceFile)
{
    std::string expected = fixture("default_config.json");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(default_config_text(), expected);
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
