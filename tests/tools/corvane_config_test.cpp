// The corvane-config command, run as a person runs it: the built program on files in a
// scratch folder, with its standard output, standard error and exit status read back.

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status { -1 };
    std::string out;
    std::string err;
};

// Runs the program with these arguments and its output streams sent to these files;
// answers its exit status, or -1 when it did not exit normally.
int spawn_tool(const std::vector<std::string>& args, const fs::path& out_path, const fs::path& err_path)
{
    std::vector<std::string> words { CORVANE_CONFIG_TOOL };
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "the program did not exit normally";
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs the program; its output streams are caught in files in `folder` and read back.
Outcome run_tool(const fs::path& folder, const std::vector<std::string>& args)
{
    auto out_path = folder / "stdout.txt";
    auto err_path = folder / "stderr.txt";
    Outcome outcome;
    outcome.status = spawn_tool(args, out_path, err_path);
    outcome.out = read_bytes(out_path);
    outcome.err = read_bytes(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return outcome;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// One workspace and one service, with the three values that validation may change on a
// load left as parameters; an unknown key sits in the service and `endpoint` is absent.
std::string small_config(const std::string& active_service, const std::string& suspend, const std::string& sync)
{
    return "{\n"
           "  \"version\": 7,\n"
           "  \"activeWorkspaceId\": \"home\",\n"
           "  \"activeServiceId\": \""
        + active_service
        + "\",\n"
          "  \"workspaces\": [{\"id\": \"home\", \"name\": \"H\\u00f6me\\t1\", \"color\": \"#123456\"}],\n"
          "  \"services\": [\n"
          "    {\"note\": [1, {\"x\": null}], \"id\": \"mail\", \"workspaceId\": \"home\", \"name\": \"Mail\",\n"
          "     \"url\": \"HTTPS://Mail.Example.com/inbox\", \"iconText\": \"ML\", \"color\": \"#abcdef\",\n"
          "     \"unreadCount\": 3, \"sortOrder\": 0,\n"
          "     \"hibernation\": {\"suspendAfterSeconds\": "
        + suspend
        + ", \"keepWarm\": true}}\n"
          "  ],\n"
          "  \"settings\": {\n"
          "    \"launchServicesOnStart\": false, \"backgroundMode\": true,\n"
          "    \"resource\": {\"globalSuspendAfterSeconds\": 20, \"warmServiceLimit\": 1,\n"
          "                 \"destroyOnWorkspaceSwitch\": true},\n"
          "    \"cloudSync\": {\"enabled\": "
        + sync
        + ", \"syncWorkspaceMetadataOnly\": true},\n"
          "    \"security\": {\"localSessionBoundary\": \"a\", \"sensitiveDataPolicy\": \"b\"}\n"
          "  }\n"
          "}\n";
}

// What check prints for small_config once validated: the unknown key dropped, the null
// endpoint written, the address as written, the name with its tab escaped and its
// non-ASCII letter as raw UTF-8.
const std::string s_small_compact = "{\"version\":7,\"activeWorkspaceId\":\"home\",\"activeServiceId\":\"mail\","
                                    "\"workspaces\":[{\"id\":\"home\",\"name\":\"H\xc3\xb6me\\t1\","
                                    "\"color\":\"#123456\"}],"
                                    "\"services\":[{\"id\":\"mail\",\"workspaceId\":\"home\",\"name\":\"Mail\","
                                    "\"url\":\"HTTPS://Mail.Example.com/inbox\",\"iconText\":\"ML\","
                                    "\"color\":\"#abcdef\",\"unreadCount\":3,\"sortOrder\":0,"
                                    "\"hibernation\":{\"suspendAfterSeconds\":20,\"keepWarm\":true}}],"
                                    "\"settings\":{\"launchServicesOnStart\":false,\"backgroundMode\":true,"
                                    "\"resource\":{\"globalSuspendAfterSeconds\":20,\"warmServiceLimit\":1,"
                                    "\"destroyOnWorkspaceSwitch\":true},"
                                    "\"cloudSync\":{\"enabled\":false,\"endpoint\":null,"
                                    "\"syncWorkspaceMetadataOnly\":true},"
                                    "\"security\":{\"localSessionBoundary\":\"a\",\"sensitiveDataPolicy\":\"b\"}}}\n";

std::string with_suspend(const std::string& compact, const std::string& seconds)
{
    return replaced(compact, "\"suspendAfterSeconds\":20", "\"suspendAfterSeconds\":" + seconds);
}

struct CheckCase {
    std::string name;
    std::string file; // written byte for byte to the checked file
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const CheckCase& test, std::ostream* out) { *out << test.name; }

class ConfigCheck : public ::testing::TestWithParam<CheckCase> { };

// A check never writes: the file keeps its bytes and nothing appears beside it.
TEST_P(ConfigCheck, PrintsTheValidatedRecordOrTheLoadMessage)
{
    const auto& test = GetParam();
    ScratchDir scratch;
    auto folder = scratch.path() / "config";
    fs::create_directory(folder);
    auto file = folder / "workspaces.json";
    write_bytes(file, test.file);

    auto outcome = run_tool(scratch.path(), { "check", file.string() });
    EXPECT_EQ(outcome.status, test.status);
    EXPECT_EQ(outcome.out, test.out);
    EXPECT_EQ(outcome.err, test.err);
    EXPECT_EQ(read_bytes(file), test.file);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(ConfigTool, ConfigCheck,
    ::testing::Values(CheckCase { "Valid", small_config("mail", "20", "false"), 0, s_small_compact, "" },
        CheckCase { "NormalisedValuesShownNormalised", small_config("gone", "1", "true"), 0,
            with_suspend(s_small_compact, "5"), "" },
        CheckCase { "LongIdleTimeCapped", small_config("mail", "86400", "false"), 0,
            with_suspend(s_small_compact, "3600"), "" },
        CheckCase { "EmptyFile", "", 1, "", "failed to parse config: EOF while parsing a value at line 1 column 0\n" },
        CheckCase { "InvalidUtf8", "{\"version\": \"\xff\"}", 1, "",
            "failed to read config: stream did not contain valid UTF-8\n" },
        CheckCase { "WrongType", "{\n  \"version\": \"1\"\n}", 1, "",
            "failed to parse config: invalid type: string \"1\", expected u16 at line 2 column 16\n" },
        CheckCase { "FtpAddress", replaced(small_config("mail", "20", "false"), "HTTPS:", "ftp:"), 1, "",
            "service URL scheme 'ftp' is not allowed\n" },
        CheckCase { "MissingWorkspace",
            replaced(small_config("mail", "20", "false"), "\"workspaceId\": \"home\"", "\"workspaceId\": \"work\""), 1,
            "", "service 'mail' references missing workspace 'work'\n" }),
    [](const auto& param_info) { return param_info.param.name; });

TEST(ConfigTool, CheckOfAnAbsentFileReportsTheReadFailureAndCreatesNothing)
{
    ScratchDir scratch;
    auto file = scratch.path() / "config" / "workspaces.json";
    auto outcome = run_tool(scratch.path(), { "check", file.string() });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "failed to read config: No such file or directory\n");
    EXPECT_FALSE(fs::exists(scratch.path() / "config"));
}

TEST(ConfigTool, CheckOfAFolderReportsTheReadFailure)
{
    ScratchDir scratch;
    auto outcome = run_tool(scratch.path(), { "check", scratch.path().string() });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "failed to read config: Is a directory\n");
}

struct UrlCase {
    std::string name;
    std::string text;
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const UrlCase& test, std::ostream* out) { *out << test.name; }

class ConfigUrl : public ::testing::TestWithParam<UrlCase> { };

TEST_P(ConfigUrl, PrintsTheNormalisedAddressOrWhyItIsRefused)
{
    const auto& test = GetParam();
    ScratchDir scratch;
    auto outcome = run_tool(scratch.path(), { "url", test.text });
    EXPECT_EQ(outcome.status, test.status);
    EXPECT_EQ(outcome.out, test.out);
    EXPECT_EQ(outcome.err, test.err);
}

INSTANTIATE_TEST_SUITE_P(ConfigTool, ConfigUrl,
    ::testing::Values(UrlCase { "Normalised", "HTTPS://Mail.Example.COM:443/a/./b/../c?q#f", 0,
                          "https://mail.example.com/a/c?q#f\n", "" },
        UrlCase { "InternationalName", "http://B\xc3\xbc\x63her.example:8080", 0,
            "http://xn--bcher-kva.example:8080/\n", "" },
        UrlCase { "NoScheme", "inbox", 1, "", "invalid service URL 'inbox': relative URL without a base\n" },
        UrlCase { "BadPort", "https://example.com:99999/", 1, "",
            "invalid service URL 'https://example.com:99999/': invalid port number\n" },
        UrlCase { "FtpScheme", "FTP://files.example.com/", 1, "", "service URL scheme 'ftp' is not allowed\n" }),
    [](const auto& param_info) { return param_info.param.name; });

TEST(ConfigTool, DefaultsPrintTheFirstStartFileByteForByte)
{
    ScratchDir scratch;
    auto outcome = run_tool(scratch.path(), { "defaults" });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, read_bytes(fs::path(CORVANE_CONFIG_FIXTURES) / "default_config.json"));
    EXPECT_EQ(outcome.err, "");
}

TEST(ConfigTool, WrongCommandLinesPrintUsageAndExitTwo)
{
    ScratchDir scratch;
    const std::vector<std::vector<std::string>> wrong { {}, { "lint" }, { "check" }, { "check", "a", "b" }, { "url" },
        { "defaults", "x" } };
    for (const auto& args : wrong) {
        auto outcome = run_tool(scratch.path(), args);
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("usage: corvane-config check FILE\n", 0), 0u) << outcome.err;
    }
    auto help = run_tool(scratch.path(), { "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u);
}

TEST(ConfigTool, OutputThatCannotBeWrittenIsAFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The program's standard output is /dev/full itself: every write fails with ENOSPC.
    ScratchDir scratch;
    auto err_path = scratch.path() / "stderr.txt";
    EXPECT_EQ(spawn_tool({ "defaults" }, "/dev/full", err_path), 1);
    EXPECT_EQ(read_bytes(err_path), "failed to write output: No space left on device\n");
}

} // namespace
} // namespace corvane::testing
