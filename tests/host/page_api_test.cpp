#include "host/page_api.h"

#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace corvane::host {
namespace {

// The first line where two texts differ, as "line N: ... / ...", or nothing when they agree.
std::string first_difference(const std::string& checked_in, const std::string& declared)
{
    std::istringstream left(checked_in), right(declared);
    std::string a, b;
    for (int line = 1;; ++line) {
        bool more_left = static_cast<bool>(std::getline(left, a));
        bool more_right = static_cast<bool>(std::getline(right, b));
        if (!more_left && !more_right)
            return {};
        if (!more_left || !more_right || a != b) {
            return "line " + std::to_string(line) + ": the page has '" + (more_left ? a : "(end)")
                + "', the host declares '" + (more_right ? b : "(end)") + "'";
        }
    }
}

// The page is type-checked against its copy of the bridge's types; this holds that copy to
// what the host declares, so that neither side can rename a command or a field alone.
TEST(PageApi, CheckedInCopyMatchesTheBridgeTable)
{
    auto checked_in = testing::read_bytes(CORVANE_PAGE_API_FILE);
    auto declared = page_api_typescript();
    EXPECT_TRUE(checked_in == declared)
        << "shell/src/host_api.ts differs from the host's bridge table at " << first_difference(checked_in, declared)
        << "; regenerate it with `build/dev/tools/corvane-host-api-ts > shell/src/host_api.ts`";
}

} // namespace
} // namespace corvane::host
