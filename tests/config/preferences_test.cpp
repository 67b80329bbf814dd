#include "config/config_files.h"
#include "config/defaults.h"
#include "config/preferences.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_paths.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace corvane::config {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

ServicePreferences service_preferences(std::string id)
{
    ServicePreferences service;
    service.id = std::move(id);
    return service;
}

struct Refusal {
    const char* name;
    void (*spoil)(Preferences&);
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class PreferencesRefused : public ::testing::TestWithParam<Refusal> { };

TEST_P(PreferencesRefused, NamesTheFirstProblem)
{
    Preferences preferences;
    preferences.services = { service_preferences("mail"), service_preferences("chat") };
    GetParam().spoil(preferences);
    auto valid = validate_preferences(preferences);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Rules, PreferencesRefused,
    ::testing::Values(Refusal { "bad_id", [](Preferences& p) { p.services[1].id = "a b"; },
                          "service id 'a b' must contain only ASCII letters, numbers, dashes, or underscores" },
        Refusal { "repeated_id", [](Preferences& p) { p.services[1].id = "mail"; },
            "duplicate service id 'mail' in preferences" },
        Refusal { "unknown_permission",
            [](Preferences& p) {
                p.services[0].permissions = { { "usb", "allow" } };
            },
            "unknown permission 'usb' of service 'mail'" },
        Refusal { "unknown_decision",
            [](Preferences& p) {
                p.services[0].permissions = { { "media", "maybe" } };
            },
            "unknown decision 'maybe' of service 'mail'" },
        Refusal { "decided_twice",
            [](Preferences& p) {
                p.services[0].permissions = { { "media", "allow" }, { "media", "block" } };
            },
            "permission 'media' of service 'mail' is decided twice" },
        Refusal { "header_injection", [](Preferences& p) { p.services[0].user_agent = "Agent\r\nCookie: x"; },
            "the user agent of service 'mail' holds a control character" },
        Refusal { "long_user_agent", [](Preferences& p) { p.services[0].user_agent = std::string(513, 'a'); },
            "the user agent of service 'mail' is longer than 512 bytes" },
        Refusal { "unknown_color_scheme", [](Preferences& p) { p.color_scheme = "Dark"; },
            "unknown color scheme 'Dark': expected system, light or dark" }),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST(Preferences, ValidationClampsZoomAndMemoryLimit)
{
    Preferences preferences;
    preferences.services = { service_preferences("a"), service_preferences("b"), service_preferences("c") };
    preferences.services[0].zoom = 10;
    preferences.services[0].memory_limit_mib = 1;
    preferences.services[1].zoom = std::numeric_limits<double>::quiet_NaN();
    preferences.services[1].memory_limit_mib = 1000000;
    preferences.services[2].zoom = 1.25;
    ASSERT_TRUE(validate_preferences(preferences));
    EXPECT_EQ(preferences.services[0].zoom, 3);
    EXPECT_EQ(preferences.services[0].memory_limit_mib, 100u);
    EXPECT_EQ(preferences.services[1].zoom, 1);
    EXPECT_EQ(preferences.services[1].memory_limit_mib, 65536u);
    EXPECT_EQ(preferences.services[2].zoom, 1.25);
    EXPECT_EQ(preferences.services[2].memory_limit_mib, 0u) << "0 means no limit";
}

TEST(Preferences, ValidationClampsTheWakeIntervalButKeepsOff)
{
    for (auto [given, kept] : { std::pair { 0u, 0u }, { 1u, 5u }, { 600u, 600u }, { 1000000u, 86400u } }) {
        Preferences preferences;
        preferences.wake_interval_seconds = given;
        ASSERT_TRUE(validate_preferences(preferences));
        EXPECT_EQ(preferences.wake_interval_seconds, kept) << given;
    }
}

class PreferencesStorage : public ::testing::Test {
protected:
    fs::path file() const { return paths.config_dir() / "preferences.json"; }

    // A workspaces.json holding the default services.
    void write_default_config() { ASSERT_TRUE(save_config(paths, default_config())); }

    testing::TempPaths paths;
};

TEST_F(PreferencesStorage, NoFileMeansDefaultsAndWritesNothing)
{
    auto loaded = load_preferences(paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, Preferences {});
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PreferencesStorage, SavesPrunesAndLoadsBack)
{
    write_default_config();
    auto known = default_config().services.front().id;
    Preferences preferences;
    preferences.do_not_disturb = true;
    preferences.inspector_hidden = true;
    preferences.services = { service_preferences(known), service_preferences("gone") };
    preferences.services[0].permissions = { { "notifications", "allow" }, { "media", "block" } };
    preferences.services[0].zoom = 1.5;
    preferences.services[0].user_agent = "Agent/1.0";

    auto saved = save_preferences(paths, preferences);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->services.size(), 1u) << "the entry of a service that does not exist is dropped";
    auto loaded = load_preferences(paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, *saved);
    EXPECT_EQ(decision_for(*loaded, known, "notifications"), "allow");
    EXPECT_EQ(decision_for(*loaded, known, "geolocation"), std::nullopt);
    // The workspaces file is untouched by preferences.
    EXPECT_EQ(read_config_file(paths.config_dir() / "workspaces.json"), default_config());
}

// A file written by hand with every field: it reads into the records, normalised (the zoom and
// the memory cap clamped), and writing nothing back.
TEST_F(PreferencesStorage, AHandWrittenFileReadsWithEveryField)
{
    fs::create_directories(paths.config_dir());
    const std::string text = read_bytes(fs::path(CORVANE_CONFIG_FIXTURES) / "preferences.json");
    write_bytes(file(), text);

    auto loaded = load_preferences(paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->do_not_disturb);
    EXPECT_TRUE(loaded->inspector_hidden);
    ASSERT_EQ(loaded->services.size(), 2u);
    EXPECT_EQ(decision_for(*loaded, "gmail-work", "notifications"), "allow");
    EXPECT_EQ(decision_for(*loaded, "gmail-work", "media"), "block");
    EXPECT_EQ(loaded->services[0].zoom, 1.25);
    const ServicePreferences& discord = loaded->services[1];
    EXPECT_EQ(decision_for(*loaded, "discord-personal", "screen"), "allow");
    EXPECT_TRUE(discord.muted);
    EXPECT_EQ(discord.zoom, max_zoom);
    EXPECT_EQ(discord.user_agent, "Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0");
    EXPECT_EQ(discord.memory_limit_mib, min_memory_limit_mib);
    EXPECT_EQ(read_bytes(file()), text);
    // The file predates listening in the background: what it does not say reads as the defaults.
    EXPECT_TRUE(loaded->keep_notifying_services_running);
    EXPECT_EQ(loaded->wake_interval_seconds, 600u);
    EXPECT_TRUE(discord.listen_in_background);
    EXPECT_EQ(discord.count_seen_at_ms, 0u);
    EXPECT_EQ(loaded->color_scheme, "system");
}

TEST_F(PreferencesStorage, ListeningChoicesReadBackAndAreHeldToTheirTypes)
{
    fs::create_directories(paths.config_dir());
    write_bytes(file(),
        R"({"version": 1, "doNotDisturb": false, "keepNotifyingServicesRunning": false, "wakeIntervalSeconds": 2,
            "colorScheme": "dark", "services": [{"id": "chat", "permissions": [], "muted": false, "zoom": 1, "userAgent": "",
            "memoryLimitMiB": 0, "listenInBackground": false, "countSeenAtMs": 1700000000000}]})");
    auto loaded = load_preferences(paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->keep_notifying_services_running);
    EXPECT_EQ(loaded->wake_interval_seconds, 5u);
    EXPECT_FALSE(loaded->services[0].listen_in_background);
    EXPECT_EQ(loaded->services[0].count_seen_at_ms, 1700000000000u);
    EXPECT_EQ(loaded->color_scheme, "dark");

    write_bytes(file(), R"({"version": 1, "doNotDisturb": false, "wakeIntervalSeconds": "600", "services": []})");
    auto refused = load_preferences(paths);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error(), "failed to parse preferences: invalid type: string \"600\", expected u32 at line 1 column 66");
}

// A file from before the inspector could be put away has no "inspectorHidden": it still reads,
// with the inspector shown, and the next save writes the key. The key given wrongly, or another
// field missing beside it, is reported.
TEST_F(PreferencesStorage, AFileWithoutTheInspectorKeyReadsWithTheInspectorShown)
{
    write_default_config();
    fs::create_directories(paths.config_dir());
    const std::string older = R"({"version": 1, "doNotDisturb": true, "services": []})";
    write_bytes(file(), older);
    auto loaded = load_preferences(paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->do_not_disturb);
    EXPECT_FALSE(loaded->inspector_hidden);
    EXPECT_EQ(read_bytes(file()), older);

    auto hidden = *loaded;
    hidden.inspector_hidden = true;
    ASSERT_TRUE(save_preferences(paths, hidden));
    EXPECT_NE(read_bytes(file()).find("\"inspectorHidden\": true"), std::string::npos);
    EXPECT_EQ(load_preferences(paths), hidden);

    for (auto [text, message] : {
             std::pair { R"({"version": 1, "doNotDisturb": true, "inspectorHidden": "yes", "services": []})",
                 "failed to parse preferences: invalid type" },
             std::pair {
                 R"({"version": 1, "doNotDisturb": true})", "failed to parse preferences: missing field `services`" },
         }) {
        write_bytes(file(), text);
        auto refused = load_preferences(paths);
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().starts_with(message)) << refused.error();
    }
}

TEST_F(PreferencesStorage, ABrokenFileIsReportedAndNeverReplaced)
{
    write_default_config();
    const std::string broken = "{\n  \"version\": 1,\n  \"doNotDisturb\": tru\n}";
    fs::create_directories(paths.config_dir());
    write_bytes(file(), broken);

    auto loaded = load_preferences(paths);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "failed to parse preferences: expected ident at line 4 column 0");
    auto saved = save_preferences(paths, Preferences {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), loaded.error() + " (the file is kept as it is until it is mended)");
    EXPECT_EQ(read_bytes(file()), broken);
}

TEST_F(PreferencesStorage, InvalidPreferencesAreNotSaved)
{
    Preferences preferences;
    preferences.services = { service_preferences("a"), service_preferences("a") };
    auto saved = save_preferences(paths, preferences);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "invalid preferences: duplicate service id 'a' in preferences");
    EXPECT_FALSE(fs::exists(file()));
}

} // namespace
} // namespace corvane::config
