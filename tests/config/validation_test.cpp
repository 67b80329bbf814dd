#include "config/defaults.h"
#include "config/validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvane::config {
namespace {

// A small valid configuration to break one rule at a time.
AppConfig base_config()
{
    AppConfig config;
    config.version = 1;
    config.active_workspace_id = "work";
    config.active_service_id = "mail";
    config.workspaces
        = { { .id = "work", .name = "Work", .color = "#111" }, { .id = "home", .name = "Home", .color = "#222" } };
    config.services = { service("mail", "work", "Mail", "https://mail.example.test/", "MA", "#333", 0),
        service("chat", "home", "Chat", "http://127.0.0.1:8080/chat", "CH", "#444", 0) };
    config.settings.resource
        = { .global_suspend_after_seconds = 20, .warm_service_limit = 1, .destroy_on_workspace_switch = true };
    config.settings.cloud_sync = { .enabled = false, .endpoint = std::nullopt, .sync_workspace_metadata_only = true };
    return config;
}

struct RefusalCase {
    const char* name;
    std::function<void(AppConfig&)> change;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(Refusals, NameTheFirstProblem)
{
    AppConfig config = base_config();
    GetParam().change(config);
    auto result = validate_config(config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Validation, Refusals,
    ::testing::Values(RefusalCase { "NothingAtAll",
                          [](AppConfig& c) {
                              c.workspaces.clear();
                              c.services.clear();
                          },
                          "at least one workspace is required" },
        RefusalCase { "NoService", [](AppConfig& c) { c.services.clear(); }, "at least one service is required" },
        RefusalCase {
            "EmptyWorkspaceId", [](AppConfig& c) { c.workspaces[1].id = ""; }, "workspace id must be 1-64 characters" },
        RefusalCase { "WorkspaceIdWithBlank", [](AppConfig& c) { c.workspaces[0].id = "work space"; },
            "workspace id 'work space' must contain only ASCII letters, numbers, dashes, or underscores" },
        RefusalCase {
            "DuplicateWorkspace", [](AppConfig& c) { c.workspaces[1].id = "work"; }, "duplicate workspace id 'work'" },
        RefusalCase { "LongServiceId", [](AppConfig& c) { c.services[0].id = std::string(65, 'a'); },
            "service id must be 1-64 characters" },
        RefusalCase {
            "DuplicateService", [](AppConfig& c) { c.services[1].id = "mail"; }, "duplicate service id 'mail'" },
        RefusalCase { "IdsCompareExactly",
            [](AppConfig& c) {
                c.services[1].id = "Mail";
                c.services[1].workspace_id = "Work";
            },
            "service 'Mail' references missing workspace 'Work'" },
        RefusalCase { "MissingWorkspace", [](AppConfig& c) { c.services[0].workspace_id = "office"; },
            "service 'mail' references missing workspace 'office'" },
        RefusalCase { "SchemeNotAllowed", [](AppConfig& c) { c.services[0].url = "ftp://files.example.test/"; },
            "service URL scheme 'ftp' is not allowed" },
        RefusalCase { "NoScheme", [](AppConfig& c) { c.services[0].url = "inbox"; },
            "invalid service URL 'inbox': relative URL without a base" },
        RefusalCase { "SecondServiceAddress", [](AppConfig& c) { c.services[1].url = "https://exa mple.test"; },
            "invalid service URL 'https://exa mple.test': invalid domain character" },
        // A user name or password in an address would be stored in the clear: refused, naming
        // the service and never the secret.
        RefusalCase { "UserAndPassword",
            [](AppConfig& c) { c.services[1].url = "https://me:s3cret@chat.example.test/"; },
            "service 'chat' URL must not contain a user name or password: sign in on the service's page instead" },
        RefusalCase { "UserOnly", [](AppConfig& c) { c.services[0].url = "http://me@mail.example.test/"; },
            "service 'mail' URL must not contain a user name or password: sign in on the service's page instead" },
        RefusalCase { "PasswordOnly", [](AppConfig& c) { c.services[0].url = "https://:s3cret@mail.example.test/"; },
            "service 'mail' URL must not contain a user name or password: sign in on the service's page instead" },
        // The parser takes these forms as user parts too.
        RefusalCase { "NoSlashes", [](AppConfig& c) { c.services[0].url = "https:me:s3cret@mail.example.test"; },
            "service 'mail' URL must not contain a user name or password: sign in on the service's page instead" },
        RefusalCase { "Backslashes", [](AppConfig& c) { c.services[0].url = "https:\\\\me:s3cret@mail.example.test"; },
            "service 'mail' URL must not contain a user name or password: sign in on the service's page instead" },
        // An address that does not parse is shown without its user part either.
        RefusalCase { "UnparsableWithPassword",
            [](AppConfig& c) { c.services[0].url = "https://me:s3cret@exa mple.test/inbox"; },
            "invalid service URL 'https://***@exa mple.test/inbox': invalid domain character" },
        // Workspaces are all checked before the first service.
        RefusalCase { "WorkspaceBeforeService",
            [](AppConfig& c) {
                c.services[0].id = "";
                c.workspaces[1].id = "work";
            },
            "duplicate workspace id 'work'" },
        // Within a service: id, then uniqueness, then workspace, then address.
        RefusalCase { "ServiceRulesInOrder",
            [](AppConfig& c) {
                c.services[1].id = "mail";
                c.services[1].workspace_id = "nowhere";
                c.services[1].url = "inbox";
            },
            "duplicate service id 'mail'" },
        RefusalCase { "WorkspaceBeforeAddress",
            [](AppConfig& c) {
                c.services[1].workspace_id = "nowhere";
                c.services[1].url = "inbox";
            },
            "service 'chat' references missing workspace 'nowhere'" }),
    [](const auto& test) { return std::string(test.param.name); });

struct IdCase {
    std::string id;
    std::string message; // empty when the id passes
};

// The id is the test's name, so a long one prints as its start and its length.
void PrintTo(const IdCase& c, std::ostream* out)
{
    if (c.id.empty())
        *out << "empty";
    else if (c.id.size() <= 16)
        *out << c.id;
    else
        *out << c.id.substr(0, 4) << "... (" << c.id.size() << " bytes)";
}

class Ids : public ::testing::TestWithParam<IdCase> { };

TEST_P(Ids, FollowTheCharacterAndLengthRules)
{
    auto result = validate_id("service", GetParam().id);
    if (GetParam().message.empty())
        EXPECT_TRUE(result) << result.error();
    else
        EXPECT_EQ(result.error(), GetParam().message);
}

// "\xC3\xA9" is one two-byte letter: the length is counted in bytes, before the characters.
INSTANTIATE_TEST_SUITE_P(Validation, Ids,
    ::testing::Values(IdCase { "work", "" }, IdCase { "Work_1", "" }, IdCase { "a-b_c", "" }, IdCase { "0", "" },
        IdCase { std::string(64, 'x'), "" }, IdCase { std::string(65, 'x'), "service id must be 1-64 characters" },
        IdCase { "", "service id must be 1-64 characters" },
        IdCase {
            "work space", "service id 'work space' must contain only ASCII letters, numbers, dashes, or underscores" },
        IdCase { "a.b", "service id 'a.b' must contain only ASCII letters, numbers, dashes, or underscores" },
        IdCase { [] {
                    std::string id;
                    for (int i = 0; i < 40; ++i)
                        id += "\xC3\xA9";
                    return id;
                }(),
            "service id must be 1-64 characters" },
        IdCase { [] {
                    std::string id;
                    for (int i = 0; i < 10; ++i)
                        id += "\xC3\xA9";
                    return id;
                }(),
            "service id '\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9' must "
            "contain "
            "only ASCII letters, numbers, dashes, or underscores" }));

TEST(Validation, IdKindStartsTheMessage)
{
    EXPECT_EQ(validate_id("workspace", "").error(), "workspace id must be 1-64 characters");
}

TEST(Validation, UrlsNeedHttpOrHttpsAndKeepTheirText)
{
    auto upper = validated_url("HTTPS://Mail.Example.TEST/Inbox");
    ASSERT_TRUE(upper) << upper.error();
    EXPECT_EQ(upper->scheme(), "https");

    EXPECT_EQ(validated_url("ftp://files.example.test/").error(), "service URL scheme 'ftp' is not allowed");
    EXPECT_EQ(validated_url("mailto:someone@example.test").error(), "service URL scheme 'mailto' is not allowed");
    EXPECT_EQ(validated_url("javascript:alert(1)").error(), "service URL scheme 'javascript' is not allowed");
    EXPECT_EQ(validated_url("https://").error(), "invalid service URL 'https://': empty host");
    EXPECT_EQ(validated_url("http://example.test:99999/").error(),
        "invalid service URL 'http://example.test:99999/': invalid port number");
    // An "@" in the path, query or fragment is no user part.
    EXPECT_TRUE(validated_url("https://example.test/people/@me?to=a@b#c@d"));
    EXPECT_EQ(validated_url("https://me:s3cret@example.test/").error(),
        "service URL 'https://***@example.test/' must not contain a user name or password");
    EXPECT_EQ(validated_url("https://a@b:s3cret@example.test:99999/").error(),
        "invalid service URL 'https://***@example.test:99999/': invalid port number");

    AppConfig config = base_config();
    config.services[0].url = "HTTPS://Mail.Example.TEST/Inbox";
    ASSERT_TRUE(validate_config(config));
    EXPECT_EQ(config.services[0].url, "HTTPS://Mail.Example.TEST/Inbox");
}

TEST(Validation, IdleTimesAreClampedToFiveSecondsToAnHour)
{
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases { { 0, 5 }, { 4, 5 }, { 5, 5 }, { 20, 20 },
        { 3600, 3600 }, { 3601, 3600 }, { std::numeric_limits<std::uint64_t>::max(), 3600 } };
    for (auto [given, expected] : cases) {
        AppConfig config = base_config();
        config.services[1].hibernation.suspend_after_seconds = given;
        config.settings.resource.global_suspend_after_seconds = given;
        ASSERT_TRUE(validate_config(config));
        EXPECT_EQ(config.services[1].hibernation.suspend_after_seconds, expected) << given;
        EXPECT_EQ(config.settings.resource.global_suspend_after_seconds, expected) << given;
    }
}

TEST(Validation, WarmLimitIsCappedAtThree)
{
    for (auto [given, expected] :
        std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 0, 0 }, { 3, 3 }, { 7, 3 } }) {
        AppConfig config = base_config();
        config.settings.resource.warm_service_limit = given;
        ASSERT_TRUE(validate_config(config));
        EXPECT_EQ(config.settings.resource.warm_service_limit, expected) << given;
    }
}

TEST(Validation, ActiveIdsThatNameNothingFallBackToTheFirstEntries)
{
    AppConfig config = base_config();
    config.workspaces = { config.workspaces[1], config.workspaces[0] };
    config.active_workspace_id = "";
    config.active_service_id = "deleted";
    config.services = { config.services[1], config.services[0] };
    ASSERT_TRUE(validate_config(config));
    EXPECT_EQ(config.active_workspace_id, "home");
    // The first service, although it lies in another workspace than the active one.
    EXPECT_EQ(config.active_service_id, "chat");

    AppConfig kept = base_config();
    kept.active_workspace_id = "home";
    kept.active_service_id = "mail";
    ASSERT_TRUE(validate_config(kept));
    EXPECT_EQ(kept.active_workspace_id, "home");
    EXPECT_EQ(kept.active_service_id, "mail");
}

TEST(Validation, CloudSyncIsForcedOffAndMetadataOnly)
{
    AppConfig config = base_config();
    config.settings.cloud_sync
        = { .enabled = true, .endpoint = "https://sync.example.test", .sync_workspace_metadata_only = false };
    ASSERT_TRUE(validate_config(config));
    EXPECT_FALSE(config.settings.cloud_sync.enabled);
    EXPECT_TRUE(config.settings.cloud_sync.sync_workspace_metadata_only);
    EXPECT_EQ(config.settings.cloud_sync.endpoint, "https://sync.example.test");
}

TEST(Validation, LeavesEveryOtherFieldAlone)
{
    AppConfig config = base_config();
    config.version = 999;
    config.workspaces[0].name = "";
    config.services[0].unread_count = 4000000000u;
    config.services[0].sort_order = 7;
    config.services[0].hibernation.keep_warm = true;
    config.settings.background_mode = true;
    config.settings.security.local_session_boundary = "anything";
    AppConfig expected = config;
    ASSERT_TRUE(validate_config(config));
    EXPECT_EQ(config, expected);
}

TEST(Validation, ManyServicesInOnePass)
{
    AppConfig config = base_config();
    config.services.clear();
    for (int i = 0; i < 2000; ++i)
        config.services.push_back(service("s" + std::to_string(i), i % 2 ? "home" : "work", "S",
            "https://s" + std::to_string(i) + ".example.test/", "S", "#000", 0));
    config.services.push_back(config.services[1234]);
    auto result = validate_config(config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "duplicate service id 's1234'");
}

// Thousands of workspaces: every membership test, hit or miss, stays exact.
TEST(Validation, ManyWorkspacesInOnePass)
{
    AppConfig config = base_config();
    config.workspaces.clear();
    config.services.clear();
    for (int i = 0; i < 3000; ++i)
        config.workspaces.push_back({ .id = "w" + std::to_string(i), .name = "W", .color = "#000" });
    for (int i = 0; i < 3000; ++i)
        config.services.push_back(service("s" + std::to_string(i), "w" + std::to_string(i * 7 % 3000), "S",
            "https://s" + std::to_string(i) + ".example.test/", "S", "#000", 0));
    config.active_workspace_id = "w2999";
    config.active_service_id = "s2999";

    AppConfig kept = config;
    ASSERT_TRUE(validate_config(kept));
    EXPECT_EQ(kept.active_workspace_id, "w2999");
    EXPECT_EQ(kept.active_service_id, "s2999");

    AppConfig repaired = config;
    repaired.active_workspace_id = "w3000";
    repaired.active_service_id = "S2999";
    ASSERT_TRUE(validate_config(repaired));
    EXPECT_EQ(repaired.active_workspace_id, "w0");
    EXPECT_EQ(repaired.active_service_id, "s0");

    AppConfig missing = config;
    missing.services[2500].workspace_id = "w3000";
    auto refused = validate_config(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "service 's2500' references missing workspace 'w3000'");

    AppConfig repeated = config;
    repeated.workspaces.push_back(repeated.workspaces[1717]);
    refused = validate_config(repeated);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "duplicate workspace id 'w1717'");
}

} // namespace
} // namespace corvane::config
