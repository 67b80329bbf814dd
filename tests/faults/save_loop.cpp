// corvane-save-loop <configuration folder>
//
// Saves workspaces.json in the given folder over and over, alternating the two test
// configurations, until it is killed. After each completed save it writes one byte to its
// standard output, so that the test that kills it can count the saves. A failed save ends
// it with the message on standard error and status 1.

#include "config/storage.h"
#include "tests/faults/two_configs.h"

#include <cstdio>
#include <filesystem>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-save-loop <configuration folder>\n");
        return 2;
    }
    FixedPaths paths(argv[1]);
    const config::AppConfig configs[] = { testing::first_config(), testing::second_config() };
    for (unsigned long round = 0;; ++round) {
        if (auto saved = config::save_config(paths, configs[round % 2]); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            return 1;
        }
        if (::write(STDOUT_FILENO, "s", 1) != 1)
            return 1;
    }
}
