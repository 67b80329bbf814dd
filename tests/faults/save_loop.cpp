// corvane-save-loop <configuration folder> [workspaces|preferences]
//
// Saves workspaces.json (or preferences.json) in the given folder over and over, alternating
// the two test configurations (or sets of preferences), until it is killed. After each completed save it writes one
// byte to its standard output, so that the test that kills it can count the saves. A failed save ends it with the
// message on standard error and status 1.

#include "config/config_files.h"
#include "tests/faults/two_configs.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include <unistd.h>

namespace {

using namespace corvane;

class FixedPaths final : public base::PathResolver {
public:
    explicit FixedPaths(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }
    Result<std::filesystem::path> app_config_dir() const override { return m_folder; }
    Result<std::filesystem::path> app_data_dir() const override { return m_folder / "data"; }

private:
    std::filesystem::path m_folder;
};

} // namespace

int main(int argc, char** argv)
{
    std::string_view file = argc == 3 ? argv[2] : "workspaces";
    if ((argc != 2 && argc != 3) || (file != "workspaces" && file != "preferences")) {
        std::fprintf(stderr, "usage: corvane-save-loop <configuration folder> [workspaces|preferences]\n");
        return 2;
    }
    FixedPaths paths(argv[1]);
    const config::AppConfig configs[] = { testing::first_config(), testing::second_config() };
    const config::Preferences preferences[] = { testing::first_preferences(), testing::second_preferences() };
    for (unsigned long round = 0;; ++round) {
        // A preferences save also reads the file it replaces: a torn one would stop the loop.
        Result<> saved;
        if (file == "workspaces") {
            saved = config::save_config(paths, configs[round % 2]);
        } else if (auto written = config::save_preferences(paths, preferences[round % 2]); !written) {
            saved = fail(written.error());
        }
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            return 1;
        }
        if (::write(STDOUT_FILENO, "s", 1) != 1)
            return 1;
    }
}
