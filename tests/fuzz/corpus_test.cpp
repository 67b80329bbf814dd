// Every checked-in corpus input through its fuzz target, in the ordinary test builds (and
// under the sanitizers in the asan build): the corpus is where the fuzzer starts and where the
// inputs that once broke a target stay, so none of them may break one now.

#include "tests/fuzz/targets.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::fuzz {
namespace {

namespace fs = std::filesystem;

class Corpus : public ::testing::TestWithParam<Target> { };

TEST_P(Corpus, RunsEveryInputThroughItsTarget)
{
    const fs::path folder = fs::path(CORVANE_FUZZ_CORPUS) / GetParam().name;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << folder;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        std::string bytes = testing::read_bytes(input);
        GetParam().run({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Corpus, ::testing::ValuesIn(targets), [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace corvane::fuzz
