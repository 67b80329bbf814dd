// A process that saves workspaces.json (or preferences.json) in a loop is killed with SIGKILL
// at random moments. After every kill the file must hold one of the two contents it was
// writing, whole and valid, and at most the one temporary file of the killed save may lie
// beside it.

#include "config/config_files.h"
#include "tests/faults/two_configs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

constexpr int s_kills = 250;

int temporaries_in(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().ends_with(".tmp");
    return count;
}

// The save loop, running, with its standard output on a pipe that carries one byte a save.
class SaveLoop {
public:
    SaveLoop(const fs::path& folder, std::string file)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_out = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string program = CORVANE_SAVE_LOOP;
        std::string argument = folder.string();
        char* argv[] = { program.data(), argument.data(), file.data(), nullptr };
        int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + program);
    }

    ~SaveLoop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
    }

    // Waits for the first completed save; false when the loop ended before it.
    bool wait_for_first_save()
    {
        char byte;
        ssize_t count;
        do
            count = ::read(m_out, &byte, 1);
        while (count < 0 && errno == EINTR);
        m_saves += count == 1;
        return count == 1;
    }

    // Kills the loop and reaps it: true when SIGKILL is what ended it.
    bool kill()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The saves it completed, once it has ended.
    long saves()
    {
        char buffer[4096];
        for (;;) {
            ssize_t count = ::read(m_out, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return m_saves;
            m_saves += count;
        }
    }

private:
    pid_t m_pid { -1 };
    int m_out { -1 };
    long m_saves { 0 };
};

// One file the hub saves: how the loop is told to save it, the two texts it alternates
// between, and how the hub reads it back.
struct SavedFile {
    const char* name; // the loop's argument, and the test's name
    const char* file_name;
    std::function<Result<>(const base::PathResolver&)> save_first;
    std::function<std::string(const fs::path& scratch)> first_text;
    std::function<std::string(const fs::path& scratch)> second_text;
    std::function<Result<>(const base::PathResolver&)> reread;
};

void PrintTo(const SavedFile& file, std::ostream* out) { *out << file.name; }

class KilledSave : public ::testing::TestWithParam<SavedFile> { };

TEST_P(KilledSave, LeavesTheOldOrTheNewFileWholeEveryTime)
{
    const SavedFile& saved = GetParam();
    testing::TempPaths paths;
    const std::string first = saved.first_text(paths.root());
    const std::string second = saved.second_text(paths.root());
    ASSERT_NE(first, second);
    ASSERT_TRUE(saved.save_first(paths));
    const fs::path file = paths.config_dir() / saved.file_name;
    ASSERT_EQ(testing::read_bytes(file), first);

    std::mt19937 random(std::random_device {}());
    int kills = 0, torn = 0, invalid = 0, left_temporary = 0, piled_up = 0, holding_second = 0;
    long saves = 0;
    for (int round = 0; round < s_kills; ++round) {
        auto started = std::chrono::steady_clock::now();
        SaveLoop loop(paths.config_dir(), saved.name);
        ASSERT_TRUE(loop.wait_for_first_save()) << "the save loop ended before its first save";
        // The kill comes anywhere in the next two saves' time, as long as this machine's
        // disk takes for one (with the start of the loop), so that it lands in every step of
        // a save: serialising, writing, flushing, renaming.
        auto one_save
            = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        std::uniform_int_distribution<long> delay_us(0, 2 * one_save.count());
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_TRUE(loop.kill()) << "the save loop ended by itself";
        ++kills;
        saves += loop.saves();

        std::string text = testing::read_bytes(file);
        if (text != first && text != second) {
            ++torn;
            ADD_FAILURE() << "kill " << kills << " left " << text.size() << " bytes that are neither version";
        }
        holding_second += text == second;
        if (auto reread = saved.reread(paths); !reread) {
            ++invalid;
            ADD_FAILURE() << "kill " << kills << ": " << reread.error();
        }
        int temporaries = temporaries_in(paths.config_dir());
        left_temporary += temporaries > 0;
        if (temporaries > 1) {
            ++piled_up;
            ADD_FAILURE() << "kill " << kills << " found " << temporaries << " temporary files";
        }
    }

    std::printf("killed save loop (%s): %d kills, %ld completed saves, %d torn files, %d invalid files, "
                "%d kills inside a save (a temporary file left), %d times more than one temporary file, "
                "%d/%d kills found the second version\n",
        saved.file_name, kills, saves, torn, invalid, left_temporary, piled_up, holding_second, kills);
    EXPECT_EQ(kills, s_kills);
    EXPECT_GE(saves, s_kills);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(piled_up, 0);
}

Result<> just_success(const auto& result) { return result ? Result<> {} : fail(result.error()); }

INSTANTIATE_TEST_SUITE_P(Files, KilledSave,
    ::testing::Values(
        SavedFile {
            "workspaces",
            "workspaces.json",
            [](const base::PathResolver& paths) { return save_config(paths, testing::first_config()); },
            [](const fs::path& scratch) { return testing::saved_text(scratch, testing::first_config()); },
            [](const fs::path& scratch) { return testing::saved_text(scratch, testing::second_config()); },
            [](const base::PathResolver& paths) {
                return just_success(read_config_file(*paths.app_config_dir() / "workspaces.json"));
            },
        },
        SavedFile {
            "preferences",
            "preferences.json",
            [](const base::PathResolver& paths) {
                return just_success(save_preferences(paths, testing::first_preferences()));
            },
            [](const fs::path&) { return testing::saved_text(testing::first_preferences()); },
            [](const fs::path&) { return testing::saved_text(testing::second_preferences()); },
            [](const base::PathResolver& paths) { return just_success(load_preferences(paths)); },
        }),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace corvane::config
