// Saves that the system refuses: a full file system, a configuration folder the user may not
// write and a file the user made read-only. Each save must fail with the system's reason,
// leave the file as it was and leave nothing beside it.
//
// The faults are real. The full file system is a small tmpfs mounted in a private mount
// namespace of a child process. The permission cases run the save in a child that is not
// root: tests often run as root, whom permission bits do not stop, so a root child first
// gives the files to "nobody" and becomes that user.

#include "config/config_files.h"
#include "tests/faults/two_configs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

constexpr uid_t s_nobody = 65534;

// Runs `work` in a forked child and returns the text it produced, or why it produced none.
std::string in_child(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report = work();
        std::size_t done = 0;
        while (done < report.size()) {
            ssize_t count = ::write(fds[1], report.data() + done, report.size() - done);
            if (count <= 0)
                break;
            done += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
        if (count > 0)
            report.append(buffer, static_cast<std::size_t>(count));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "\nchild ended with status " + std::to_string(status);
    return report;
}

std::string entries(const fs::path& folder)
{
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
        names += (names.empty() ? "" : " ") + entry.path().filename().string();
    return names;
}

std::string outcome(const Result<>& saved) { return saved ? "saved" : saved.error(); }

// A resolver whose configuration folder is a given one, for folders the scratch resolver does
// not name (a mount point).
class FolderPaths final : public base::PathResolver {
public:
    explicit FolderPaths(fs::path folder)
        : m_folder(std::move(folder))
    {
    }
    Result<fs::path> app_config_dir() const override { return m_folder; }
    Result<fs::path> app_data_dir() const override { return m_folder / "data"; }

private:
    fs::path m_folder;
};

// Mounts a tmpfs of `bytes` at `where`, visible to this process only. Needs the right to
// mount, that is root or a user namespace of one's own.
std::string mount_small_tmpfs(const fs::path& where, std::size_t bytes)
{
    if (::geteuid() != 0) {
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER) != 0)
            return std::string("unshare(CLONE_NEWUSER): ") + std::strerror(errno);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    auto options = "size=" + std::to_string(bytes);
    if (::mount("corvane-test", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("mount tmpfs: ") + std::strerror(errno);
    return "";
}

// Fills the file system that holds `folder` until it has no byte left.
void fill(const fs::path& folder)
{
    FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
    if (!filler)
        return;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) { }
    while (std::fwrite(block, 1, 1, filler) == 1) { }
    std::fclose(filler);
}

TEST(RefusedSave, FullFileSystemKeepsTheOldFile)
{
    testing::TempPaths scratch;
    const fs::path mount_point = scratch.root() / "small";
    fs::create_directories(mount_point);
    const std::string first = testing::saved_text(scratch.root(), testing::first_config());
    std::string report = in_child([&]() -> std::string {
        if (auto failure = mount_small_tmpfs(mount_point, 64 * 1024); !failure.empty())
            return "no tmpfs: " + failure;
        fs::path folder = mount_point / "config";
        FolderPaths paths(folder);
        std::string log = "first save: " + outcome(save_config(paths, testing::first_config())) + "\n";
        fill(mount_point);
        const fs::path file = folder / "workspaces.json";
        log += "save on a full disk: " + outcome(save_config(paths, testing::second_config())) + "\n";
        log += "file intact: " + std::string(testing::read_bytes(file) == first ? "yes" : "no") + "\n";
        log += "in the folder: " + entries(folder) + "\n";
        fs::remove(mount_point / "filler");
        log += "save with room again: " + outcome(save_config(paths, testing::second_config())) + "\n";
        return log;
    });
    EXPECT_EQ(report,
        "first save: saved\n"
        "save on a full disk: failed to write config: No space left on device\n"
        "file intact: yes\n"
        "in the folder: workspaces.json\n"
        "save with room again: saved\n");
}

struct Protection {
    const char* name;
    fs::perms folder;
    fs::perms file;
};

void PrintTo(const Protection& protection, std::ostream* out) { *out << protection.name; }

class RefusedByPermissions : public ::testing::TestWithParam<Protection> { };

TEST_P(RefusedByPermissions, KeepsTheOldFile)
{
    testing::TempPaths paths;
    ASSERT_TRUE(save_config(paths, testing::first_config()));
    const fs::path file = paths.config_dir() / "workspaces.json";
    const std::string before = testing::read_bytes(file);

    std::string report = in_child([&]() -> std::string {
        if (::geteuid() == 0) {
            // The user's own folder and file, protected by the user; root passes every
            // permission check, so the save runs as "nobody" who owns them. The scratch
            // folder above them only needs to be passable.
            fs::permissions(paths.root(), fs::perms::owner_all | fs::perms::others_exec);
            for (const fs::path& owned : { paths.root() / "config", paths.config_dir(), file })
                if (::chown(owned.c_str(), s_nobody, s_nobody) != 0)
                    return std::string("chown: ") + std::strerror(errno);
            if (::setgroups(0, nullptr) != 0 || ::setgid(s_nobody) != 0 || ::setuid(s_nobody) != 0)
                return std::string("becoming nobody: ") + std::strerror(errno);
        }
        if (::geteuid() == 0)
            return "still root";
        fs::permissions(file, GetParam().file);
        fs::permissions(paths.config_dir(), GetParam().folder);
        return outcome(save_config(paths, testing::second_config()));
    });
    fs::permissions(paths.config_dir(), fs::perms::owner_all);

    EXPECT_EQ(report, "failed to write config: Permission denied");
    EXPECT_EQ(testing::read_bytes(file), before);
    EXPECT_EQ(entries(paths.config_dir()), "workspaces.json");
}

INSTANTIATE_TEST_SUITE_P(Protections, RefusedByPermissions,
    ::testing::Values(Protection { "ReadOnlyFolder", fs::perms::owner_read | fs::perms::owner_exec,
                          fs::perms::owner_read | fs::perms::owner_write },
        Protection { "ReadOnlyFile", fs::perms::owner_all, fs::perms::owner_read }),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace corvane::config
