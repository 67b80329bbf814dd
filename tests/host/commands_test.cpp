#include "host/commands.h"

#include "config/config_files.h"
#include "config/defaults.h"
#include "host/bridge.h"
#include "services/web_data.h"
#include "tests/host/host_fixture.h"
#include "tests/support/file_bytes.h"
#include "json/json.h"

#include <gmock/gmock.h>

#include <fstream>

namespace corvane::host {
namespace {

using corvane::testing::read_bytes;
using ::testing::ElementsAre;
using ::testing::StartsWith;

std::vector<std::string> keys_of(const std::string& object_text)
{
    auto value = json::parse(object_text);
    std::vector<std::string> keys;
    if (value && value->kind() == json::Value::Kind::object) {
        for (auto& member : value->as_object())
            keys.push_back(member.key);
    }
    return keys;
}

using Dispatch = HostTest;

TEST_F(Dispatch, LoadConfigAnswersTheConfigurationInKeyOrder)
{
    auto answer = handle_call(fake, call("load_config"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_THAT(keys_of(*answer),
        ElementsAre("version", "activeWorkspaceId", "activeServiceId", "workspaces", "services", "settings"));
    EXPECT_EQ(*answer, json::write_compact(config::default_config()));
    EXPECT_TRUE(std::filesystem::exists(config_file()));
}

TEST_F(Dispatch, SaveConfigWritesTheRecordAndAnswersNull)
{
    auto config = config::default_config();
    config.services[0].name = "Work mail";
    auto saved = handle_call(fake, call("save_config", R"({"config":)" + json::write_compact(config) + "}"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, "null");
    EXPECT_EQ(read_bytes(config_file()), json::write_pretty(config));
    EXPECT_EQ(handle_call(fake, call("load_config")), json::write_compact(config));
}

TEST_F(Dispatch, SaveConfigRefusalsLeaveTheFileAlone)
{
    EXPECT_EQ(handle_call(fake, call("save_config", R"({"settings":{}})")).error(),
        "invalid args `config` for command `save_config`: command save_config missing required key config");
    EXPECT_FALSE(std::filesystem::exists(config_file().parent_path()));

    ASSERT_TRUE(handle_call(fake, call("load_config")));
    auto before = read_bytes(config_file());
    EXPECT_EQ(handle_call(fake, call("save_config", R"({"config":{"version":1}})")).error(),
        "invalid args `config` for command `save_config`: missing field `activeWorkspaceId`");

    auto twins = config::default_config();
    twins.services[1].id = twins.services[0].id;
    EXPECT_EQ(handle_call(fake, call("save_config", R"({"config":)" + json::write_compact(twins) + "}")).error(),
        "duplicate service id '" + twins.services[0].id + "'");
    EXPECT_EQ(read_bytes(config_file()), before);
}

TEST_F(Dispatch, ServiceCommandsAnswerCompactSnapshots)
{
    auto shown = handle_call(fake,
        call("show_service",
            R"({"launch":{"id":"gmail-work","name":"Gmail","url":"https://mail.example/","bounds":{"x":-10,"y":20,"width":100,"height":900}}})"));
    ASSERT_TRUE(shown) << shown.error();
    auto data_dir = (scratch.path() / "data" / "app.corvane.Corvane" / "webviews" / "gmail-work").string();
    EXPECT_THAT(*shown,
        StartsWith(R"({"id":"gmail-work","label":"svc_gmail-work","status":"active-cold","coldStart":true,"dataDir":")"
            + data_dir + R"(","timestampMs":)"));
    EXPECT_THAT(keys_of(*shown), ElementsAre("id", "label", "status", "coldStart", "dataDir", "timestampMs"));
    EXPECT_EQ(fake.webview("svc_gmail-work")->parent, "main");

    EXPECT_THAT(
        *handle_call(
            fake, call("resize_service", R"({"bounds":{"x":0,"y":0,"width":319.5,"height":240.5},"id":"gmail-work"})")),
        ::testing::HasSubstr(R"("status":"active-resized","coldStart":false)"));
    EXPECT_EQ(fake.webview("svc_gmail-work")->size, (platform::LogicalSize { 320, 240.5 }));
    EXPECT_THAT(*handle_call(fake, call("park_service", R"({"id":"gmail-work","extra":[1,2]})")),
        ::testing::HasSubstr(R"("status":"warm-hidden")"));
    EXPECT_THAT(*handle_call(fake, call("hibernate_service", R"({"id":"gmail-work"})")),
        ::testing::HasSubstr(R"("status":"cold")"));
    EXPECT_FALSE(fake.webview("svc_gmail-work"));
}

TEST_F(Dispatch, HibernateAllAnswersNull)
{
    ASSERT_TRUE(handle_call(fake,
        call("show_service",
            R"({"launch":{"id":"a","name":"A","url":"https://a.example/","bounds":{"x":0,"y":0,"width":800,"height":600}}})")));
    EXPECT_EQ(handle_call(fake, call("hibernate_all_services")), std::string("null"));
    EXPECT_THAT(fake.webview_labels(), ElementsAre("main"));
}

TEST_F(Dispatch, RemoveServiceDataDeletesTheFolderAndAnswersNull)
{
    auto root = scratch.path() / "data" / "app.corvane.Corvane" / "webviews";
    std::filesystem::create_directories(root / "mail");
    auto removed = handle_call(fake, call("remove_service_data", R"({"id":"mail"})"));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, "null");
    EXPECT_FALSE(std::filesystem::exists(root / "mail"));
    EXPECT_EQ(handle_call(fake, call("remove_service_data", R"({"id":"../mail"})")).error(),
        "service id '../mail' must contain only ASCII letters, numbers, dashes, or underscores");
}

TEST_F(Dispatch, ExportWritesTheValidatedConfigurationWhereTheUserChose)
{
    auto config = config::default_config();
    config.services[0].hibernation.suspend_after_seconds = 1;
    auto args = R"({"config":)" + json::write_compact(config) + "}";
    auto target = scratch.path() / "exported.json";

    fake.answer_file_choice(target);
    auto answer = handle_call(fake, call("export_config", args));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::quote(target.string()));
    EXPECT_THAT(fake.calls_of("choose_file"), ElementsAre("choose_file save workspaces.json"));
    // Validated as a save is: the idle time is clamped; the stored configuration is untouched.
    config.services[0].hibernation.suspend_after_seconds = 5;
    EXPECT_EQ(read_bytes(target), json::write_pretty(config));
    EXPECT_FALSE(std::filesystem::exists(config_file()));

    // Cancelled: nothing is written.
    std::filesystem::remove(target);
    EXPECT_EQ(handle_call(fake, call("export_config", args)), "null");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Dispatch, ExportRefusesAnInvalidConfigurationBeforeAskingForAFile)
{
    auto config = config::default_config();
    config.services[1].url = "ftp://files.example";
    fake.answer_file_choice(scratch.path() / "exported.json");
    EXPECT_EQ(handle_call(fake, call("export_config", R"({"config":)" + json::write_compact(config) + "}")).error(),
        "service URL scheme 'ftp' is not allowed");
    EXPECT_TRUE(fake.calls_of("choose_file").empty());
}

TEST_F(Dispatch, ImportAnswersTheFileAsReadAndValidatedAndWritesNothing)
{
    auto config = config::default_config();
    config.services.resize(2);
    config.settings.cloud_sync.enabled = true;
    auto source = scratch.path() / "from-elsewhere.json";
    ASSERT_TRUE(config::write_config(source, config));
    ASSERT_TRUE(handle_call(fake, call("load_config")));
    auto stored = read_bytes(config_file());

    fake.answer_file_choice(source);
    auto answer = handle_call(fake, call("import_config"));
    ASSERT_TRUE(answer) << answer.error();
    config.settings.cloud_sync.enabled = false;
    EXPECT_EQ(*answer, json::write_compact(config));
    EXPECT_THAT(fake.calls_of("choose_file"), ElementsAre("choose_file open Import configuration"));
    EXPECT_EQ(read_bytes(config_file()), stored);

    EXPECT_EQ(handle_call(fake, call("import_config")), "null");
}

struct BadImport {
    const char* name;
    std::string text;
    std::string message;
};

class ImportRefused : public HostTest, public ::testing::WithParamInterface<BadImport> { };

TEST_P(ImportRefused, WithTheReadersMessageAndChangesNothing)
{
    ASSERT_TRUE(handle_call(fake, call("load_config")));
    auto stored = read_bytes(config_file());
    auto source = scratch.path() / "bad.json";
    std::ofstream(source, std::ios::binary) << GetParam().text;
    fake.answer_file_choice(source);
    EXPECT_EQ(handle_call(fake, call("import_config")).error(), GetParam().message);
    EXPECT_EQ(read_bytes(config_file()), stored);
}

INSTANTIATE_TEST_SUITE_P(Commands, ImportRefused,
    ::testing::Values(BadImport { "SyntaxError", "{\n  \"version\": 1,\n  oops\n}",
                          "failed to parse config: key must be a string at line 3 column 3" },
        BadImport { "Invalid", json::write_pretty([] {
                       auto c = config::default_config();
                       c.services.clear();
                       return c;
                   }()),
            "at least one service is required" },
        BadImport { "PasswordInAddress", json::write_pretty([] {
                       auto c = config::default_config();
                       c.services[1].url = "https://me:s3cret@example.test/";
                       return c;
                   }()),
            "service '" + config::default_config().services[1].id
                + "' URL must not contain a user name or password: sign in on the service's page instead" }),
    [](const ::testing::TestParamInfo<BadImport>& param) { return std::string(param.param.name); });

TEST_F(Dispatch, AChooserThatFailsIsReported)
{
    fake.fail("choose_file", "no display");
    EXPECT_EQ(handle_call(fake, call("import_config")).error(), "failed to choose a file: no display");
}

TEST_F(Dispatch, StorageLocationsAnswersTheRecord)
{
    auto answer = handle_call(fake, call("storage_locations"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::write_compact(*services::storage_locations(fake)));
    EXPECT_THAT(keys_of(*answer), ElementsAre("configFile", "webviewRoot", "sessionPolicy"));
}

TEST_F(Dispatch, ShellCommandsIgnoreTheirArguments)
{
    EXPECT_EQ(handle_call(fake, call("hide_shell", R"({"now":true})")), std::string("null"));
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_EQ(handle_call(fake, call("hide_shell")), std::string("null"));
    EXPECT_EQ(handle_call(fake, call("show_shell", R"({"x":1})")), std::string("null"));
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_TRUE(fake.window("main")->focused);
    EXPECT_EQ(handle_call(fake, call("show_shell", "")), std::string("null"));
}

struct BadgeCase {
    const char* name;
    const char* args;
    std::optional<std::int64_t> badge;
};

void PrintTo(const BadgeCase& c, std::ostream* out) { *out << c.name; }

class BadgeCount : public HostTest, public ::testing::WithParamInterface<BadgeCase> { };

TEST_P(BadgeCount, IsShownOnlyAboveZero)
{
    ASSERT_TRUE(fake.windows().set_badge("main", 99));
    EXPECT_EQ(handle_call(fake, call("set_app_badge", GetParam().args)), std::string("null"));
    EXPECT_EQ(fake.window("main")->badge, GetParam().badge);
}

INSTANTIATE_TEST_SUITE_P(Counts, BadgeCount,
    ::testing::Values(BadgeCase { "three", R"({"count":3})", 3 }, BadgeCase { "seven", R"({"count":7})", 7 },
        BadgeCase { "four_digits", R"({"count":1500})", 1500 }, BadgeCase { "zero", R"({"count":0})", std::nullopt },
        BadgeCase { "negative", R"({"count":-2})", std::nullopt },
        BadgeCase { "smallest", R"({"count":-9223372036854775808})", std::nullopt },
        BadgeCase { "largest", R"({"count":9223372036854775807})", 9223372036854775807 }),
    [](const ::testing::TestParamInfo<BadgeCase>& param) { return std::string(param.param.name); });

// Arguments that do not decode: the command does not run, and the message names the key, the
// command and the reader's reason.
struct DecodeCase {
    const char* name;
    const char* command;
    const char* args;
    std::string message;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class ArgumentRefused : public HostTest, public ::testing::WithParamInterface<DecodeCase> { };

TEST_P(ArgumentRefused, BeforeTheCommandRuns)
{
    auto answer = handle_call(fake, call(GetParam().command, GetParam().args));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), GetParam().message);
    EXPECT_TRUE(fake.calls().empty()) << fake.calls().front();
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentRefused,
    ::testing::Values(
        DecodeCase { "count_fraction", "set_app_badge", R"({"count":2.5})",
            "invalid args `count` for command `set_app_badge`: invalid type: floating point `2.5`, expected i64" },
        DecodeCase { "count_string", "set_app_badge", R"({"count":"3"})",
            "invalid args `count` for command `set_app_badge`: invalid type: string \"3\", expected i64" },
        DecodeCase { "count_above_i64", "set_app_badge", R"({"count":9223372036854775808})",
            "invalid args `count` for command `set_app_badge`: invalid value: integer `9223372036854775808`, "
            "expected "
            "i64" },
        DecodeCase { "count_exponent", "set_app_badge", R"({"count":1e2})",
            "invalid args `count` for command `set_app_badge`: invalid type: floating point `100.0`, expected "
            "i64" },
        DecodeCase { "count_whole_fraction", "set_app_badge", R"({"count":3.0})",
            "invalid args `count` for command `set_app_badge`: invalid type: floating point `3.0`, expected i64" },
        DecodeCase { "count_null", "set_app_badge", R"({"count":null})",
            "invalid args `count` for command `set_app_badge`: invalid type: null, expected i64" },
        DecodeCase { "count_missing", "set_app_badge", "{}",
            "invalid args `count` for command `set_app_badge`: command set_app_badge missing required key count" },
        DecodeCase { "id_number", "park_service", R"({"id":7})",
            "invalid args `id` for command `park_service`: invalid type: integer `7`, expected a string" },
        DecodeCase { "id_checked_before_bounds", "resize_service", "{}",
            "invalid args `id` for command `resize_service`: command resize_service missing required key id" },
        DecodeCase { "bounds_missing", "resize_service", R"({"id":"a"})",
            "invalid args `bounds` for command `resize_service`: command resize_service missing required key "
            "bounds" },
        DecodeCase { "bounds_field_missing", "resize_service", R"({"id":"a","bounds":{"x":0,"width":1,"height":1}})",
            "invalid args `bounds` for command `resize_service`: missing field `y`" },
        DecodeCase { "bounds_string_value", "resize_service",
            R"({"id":"a","bounds":{"x":"0","y":0,"width":1,"height":1}})",
            "invalid args `bounds` for command `resize_service`: invalid type: string \"0\", expected f64" },
        DecodeCase { "launch_field_missing", "show_service",
            R"({"launch":{"id":"a","name":"A","bounds":{"x":0,"y":0,"width":1,"height":1}}})",
            "invalid args `launch` for command `show_service`: missing field `url`" },
        DecodeCase { "launch_not_object", "show_service", R"({"launch":[]})",
            "invalid args `launch` for command `show_service`: invalid type: sequence, expected struct "
            "ServiceLaunch" },
        DecodeCase { "hibernate_id_bool", "hibernate_service", R"({"id":true})",
            "invalid args `id` for command `hibernate_service`: invalid type: boolean `true`, expected a string" },
        DecodeCase { "args_not_object", "park_service", R"(["a"])",
            "invalid args for command `park_service`: expected a JSON object" }),
    [](const ::testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

TEST_F(Dispatch, ArgumentTextThatIsNotJsonIsRefused)
{
    auto answer = handle_call(fake, call("park_service", R"({"id":)"));
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), StartsWith("invalid args for command `park_service`: "));
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Dispatch, StringArgumentsAreTakenUnchanged)
{
    // No trimming and no case change: " a" is not a valid id, so the service command refuses it.
    EXPECT_EQ(handle_call(fake, call("park_service", R"({"id":" a"})")).error(),
        "service id ' a' must contain only ASCII letters, numbers, dashes, or underscores");
    // A repeated member takes its later value.
    EXPECT_THAT(*handle_call(fake, call("park_service", R"({"id":"x","id":"Work_1"})")),
        StartsWith(R"({"id":"Work_1","label":"svc_Work_1","status":"cold")"));
}

TEST_F(Dispatch, OperationFailuresPassUnchanged)
{
    fake.fail("windows.show", "no display", platform::FailureSpec().only(1));
    EXPECT_EQ(handle_call(fake, call("show_shell")).error(), "failed to show shell: no display");
    fake.fail("windows.focus", "not viewable", platform::FailureSpec().only(1));
    EXPECT_EQ(handle_call(fake, call("show_shell")).error(), "failed to focus shell: not viewable");
    fake.fail("windows.hide", "no display", platform::FailureSpec().only(1));
    EXPECT_EQ(handle_call(fake, call("hide_shell")).error(), "failed to hide shell: no display");
    fake.fail("windows.set_badge", "no session bus", platform::FailureSpec().only(1));
    EXPECT_EQ(
        handle_call(fake, call("set_app_badge", R"({"count":1})")).error(), "failed to set app badge: no session bus");
    fake.fail("paths.app_config_dir", "no HOME", platform::FailureSpec().only(1));
    EXPECT_EQ(handle_call(fake, call("load_config")).error(), "failed to resolve app config directory: no HOME");
}

struct RefusedCaller {
    const char* name;
    const char* webview;
    bool from_app_origin;
};

void PrintTo(const RefusedCaller& c, std::ostream* out) { *out << c.name; }

class CallerRefused : public HostTest, public ::testing::WithParamInterface<RefusedCaller> { };

TEST_P(CallerRefused, RunsNothing)
{
    std::vector<std::string> names;
    std::apply([&](const auto&... row) { (names.emplace_back(row.name), ...); }, bridge_commands);
    ASSERT_THAT(names, ::testing::Contains("notification:is-permission-granted"));
    for (const auto& command : names) {
        auto answer = handle_call(fake, call(command, "{}", GetParam().webview, GetParam().from_app_origin));
        ASSERT_FALSE(answer) << command;
        EXPECT_THAT(answer.error(), ::testing::HasSubstr("`" + command + "`"));
    }
    // Not even the configuration folder was looked up.
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(config_file().parent_path()));
}

INSTANTIATE_TEST_SUITE_P(Callers, CallerRefused,
    ::testing::Values(RefusedCaller { "service_webview", "svc_gmail-work", false },
        RefusedCaller { "service_webview_claiming_app_origin", "svc_a", true },
        RefusedCaller { "main_webview_on_a_remote_page", "main", false }),
    [](const ::testing::TestParamInfo<RefusedCaller>& param) { return std::string(param.param.name); });

TEST_F(Dispatch, UnknownNamesAreNotFound)
{
    for (const char* name : { "Load_config", "LOAD_CONFIG", "load_config ", "load", "",
             "Notification:is-permission-granted", "notification:is-permission-granted " })
        EXPECT_EQ(handle_call(fake, call(name)).error(), "command `" + std::string(name) + "` not found");
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Dispatch, ThePermissionQueryAnswersTheFacilitysState)
{
    fake.set_notification_permission(false);
    EXPECT_EQ(handle_call(fake, call("notification:is-permission-granted")), std::string("false"));
    fake.set_notification_permission(true);
    EXPECT_EQ(handle_call(fake, call("notification:is-permission-granted", "")), std::string("true"));
}

} // namespace
} // namespace corvane::host
