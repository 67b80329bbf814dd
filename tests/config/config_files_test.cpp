#include "config/config_files.h"
#include "config/defaults.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_paths.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

using testing::read_bytes;
using testing::write_bytes;

std::string fixture(const std::string& name) { return read_bytes(fs::path(CORVANE_CONFIG_FIXTURES) / name); }

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

mode_t current_umask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t permissions_of(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class Storage : public ::testing::Test {
protected:
    // The configuration folder with a file of this content in it.
    fs::path store(const std::string& text)
    {
        fs::create_directories(m_paths.config_dir());
        write_bytes(file(), text);
        return file();
    }

    fs::path file() const { return m_paths.config_dir() / "workspaces.json"; }

    testing::TempPaths m_paths;
};

TEST_F(Storage, FirstStartCreatesTheFolderAndWritesTheDefaults)
{
    ASSERT_FALSE(fs::exists(m_paths.root() / "config"));
    auto loaded = load_config(m_paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, default_config());

    EXPECT_TRUE(fs::is_directory(m_paths.config_dir()));
    EXPECT_EQ(permissions_of(m_paths.config_dir()), 0777 & ~current_umask());
    EXPECT_EQ(read_bytes(file()), fixture("default_config.json"));
    EXPECT_EQ(permissions_of(file()), 0666 & ~current_umask());
    EXPECT_EQ(entries(m_paths.config_dir()), std::vector<std::string> { "workspaces.json" });

    auto again = load_config(m_paths);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *loaded);
}

TEST_F(Storage, ConfigPathRecreatesTheFolderOnEveryCall)
{
    auto path = config_path(m_paths);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, file());
    fs::remove_all(m_paths.root() / "config");
    ASSERT_TRUE(config_path(m_paths));
    EXPECT_TRUE(fs::is_directory(m_paths.config_dir()));
}

TEST_F(Storage, FolderFailuresAreReported)
{
    // A plain file where a parent folder should be.
    write_bytes(m_paths.root() / "config", "");
    EXPECT_EQ(config_path(m_paths).error(), "failed to create config directory: Not a directory");
    EXPECT_EQ(load_config(m_paths).error(), "failed to create config directory: Not a directory");

    m_paths.fail_config_dir("no home folder");
    EXPECT_EQ(config_path(m_paths).error(), "failed to resolve app config directory: no home folder");
    EXPECT_EQ(save_config(m_paths, default_config()).error(), "failed to resolve app config directory: no home folder");
}

struct LoadCase {
    const char* name;
    std::string content;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.name; }

class LoadFailures : public Storage, public ::testing::WithParamInterface<LoadCase> { };

TEST_P(LoadFailures, ReportAndLeaveTheFileAlone)
{
    store(GetParam().content);
    auto loaded = load_config(m_paths);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), GetParam().message);
    EXPECT_EQ(read_bytes(file()), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Storage, LoadFailures,
    ::testing::Values(
        LoadCase { "EmptyFile", "", "failed to parse config: EOF while parsing a value at line 1 column 0" },
        LoadCase { "InvalidUtf8", replaced(fixture("default_config.json"), "Gmail Work", "Gmail \xFF Work"),
            "failed to read config: stream did not contain valid UTF-8" },
        LoadCase { "Truncated", "{\n  \"version\": 1,\n",
            "failed to parse config: EOF while parsing a value at line 3 column 0" },
        LoadCase { "MissingSettings",
            fixture("default_config.json").substr(0, fixture("default_config.json").find(",\n  \"settings\"")) + "\n}",
            "failed to parse config: missing field `settings` at line 103 column 1" },
        LoadCase { "FtpService",
            replaced(fixture("default_config.json"), "https://discord.com/app", "ftp://discord.com/app"),
            "service URL scheme 'ftp' is not allowed" },
        LoadCase { "PasswordInAddress",
            replaced(fixture("default_config.json"), "https://discord.com/app", "https://me:s3cret@discord.com/app"),
            "service 'discord-personal' URL must not contain a user name or password: sign in on the service's page "
            "instead" },
        LoadCase { "DuplicateServiceId",
            replaced(fixture("default_config.json"), "\"id\": \"slack-work\"", "\"id\": \"gmail-work\""),
            "duplicate service id 'gmail-work'" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Storage, AFolderInPlaceOfTheFileFailsAtTheReadStep)
{
    fs::create_directories(file());
    EXPECT_EQ(load_config(m_paths).error(), "failed to read config: Is a directory");
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(Storage, LoadReturnsNormalisedValuesWithoutWritingThem)
{
    std::string text
        = replaced(fixture("default_config.json"), "\"suspendAfterSeconds\": 20", "\"suspendAfterSeconds\": 1");
    text = replaced(text, "\"enabled\": false", "\"enabled\": true");
    text = replaced(text, "\"activeServiceId\": \"gmail-work\"", "\"activeServiceId\": \"deleted\"");
    store(text);

    auto loaded = load_config(m_paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->services[0].hibernation.suspend_after_seconds, 5u);
    EXPECT_FALSE(loaded->settings.cloud_sync.enabled);
    EXPECT_EQ(loaded->active_service_id, "gmail-work");
    EXPECT_EQ(read_bytes(file()), text);

    ASSERT_TRUE(save_config(m_paths, *loaded));
    // The first service now idles 5 seconds; everything else is the defaults again.
    EXPECT_EQ(read_bytes(file()),
        replaced(fixture("default_config.json"), "\"suspendAfterSeconds\": 20", "\"suspendAfterSeconds\": 5"));
}

TEST_F(Storage, SaveValidatesAndRewritesTheWholeFileInTheFixedOrder)
{
    // Keys in another order, an unknown key, no endpoint: the save writes the fixed layout.
    std::string scrambled = replaced(
        fixture("default_config.json"), "  \"version\": 1,\n", "  \"comment\": \"hand edited\",\n  \"version\": 1,\n");
    scrambled = replaced(scrambled, "\"endpoint\": null,\n      ", "");
    store(scrambled);
    auto loaded = load_config(m_paths);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(save_config(m_paths, *loaded));
    EXPECT_EQ(read_bytes(file()), fixture("default_config.json"));
}

TEST_F(Storage, RefusedSaveLeavesTheFileByteForByte)
{
    store(fixture("default_config.json"));
    AppConfig config = default_config();
    config.services[1].id = config.services[0].id;
    EXPECT_EQ(save_config(m_paths, config).error(), "duplicate service id 'gmail-work'");
    EXPECT_EQ(read_bytes(file()), fixture("default_config.json"));
}

TEST_F(Storage, ShorterSaveLeavesNoTailAndNoTemporaryFile)
{
    store(fixture("default_config.json"));
    AppConfig config = default_config();
    config.services.resize(1);
    ASSERT_TRUE(save_config(m_paths, config));
    std::string text = read_bytes(file());
    EXPECT_EQ(text, json::write_pretty(config));
    auto reread = load_config(m_paths);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(*reread, config);
    EXPECT_EQ(entries(m_paths.config_dir()), std::vector<std::string> { "workspaces.json" });
}

TEST_F(Storage, SaveKeepsTheFilePermissionsAndFollowsALink)
{
    fs::create_directories(m_paths.config_dir());
    fs::path real = m_paths.root() / "dotfiles" / "corvane.json";
    fs::create_directories(real.parent_path());
    write_bytes(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(fs::path("..") / ".." / "dotfiles" / "corvane.json", file());

    ASSERT_TRUE(save_config(m_paths, default_config()));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_bytes(real), fixture("default_config.json"));
    EXPECT_EQ(permissions_of(real), 0600u);
    EXPECT_EQ(entries(real.parent_path()), std::vector<std::string> { "corvane.json" });
}

// A write that fails part way, here because the file size limit is lower than the text:
// the old content must survive and the temporary file must be gone. (Read-only folders do
// not stop root, so they cannot stand in for a failing disk here.)
TEST_F(Storage, FailedWriteKeepsTheOldContent)
{
    store(fixture("default_config.json"));
    AppConfig config = default_config();
    config.workspaces[0].name = std::string(4096, 'x');

    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto saved = save_config(m_paths, config);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "failed to write config: File too large");
    EXPECT_EQ(read_bytes(file()), fixture("default_config.json"));
    EXPECT_EQ(entries(m_paths.config_dir()), std::vector<std::string> { "workspaces.json" });
}

TEST_F(Storage, WriteFailuresNameTheSystemError)
{
    fs::path plain = m_paths.root() / "plain";
    write_bytes(plain, "x");
    EXPECT_EQ(
        write_config(plain / "workspaces.json", default_config()).error(), "failed to write config: Not a directory");
    EXPECT_EQ(read_bytes(plain), "x");

    // A folder where the file should be cannot be replaced; nothing is left beside it.
    fs::create_directories(file());
    EXPECT_EQ(write_config(file(), default_config()).error(), "failed to write config: Is a directory");
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(entries(m_paths.config_dir()), std::vector<std::string> { "workspaces.json" });
}

TEST_F(Storage, FirstStartWhoseWriteFailsReturnsNoConfiguration)
{
    // A dangling link counts as no file; writing through it fails because its target folder
    // does not exist.
    fs::create_directories(m_paths.config_dir());
    fs::create_symlink(m_paths.root() / "missing" / "workspaces.json", file());
    auto loaded = load_config(m_paths);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "failed to write config: No such file or directory");
    EXPECT_TRUE(fs::is_directory(m_paths.config_dir()));
}

} // namespace
} // namespace corvane::config
