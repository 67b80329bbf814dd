#include "host/page_api.h"

#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

namespace corvane::host {
namespace {

// The page is type-checked against its copy of the bridge's types; this holds that copy to
// what the host declares, so that neither side can rename a command or a field alone.
TEST(PageApi, CheckedInCopyMatchesTheBridgeTable)
{
    auto checked_in = testing::read_bytes(CORVANE_PAGE_API_FILE);
    EXPECT_EQ(checked_in, page_api_typescript())
        << "shell/src/host_api.ts differs from the host's bridge table; regenerate it with "
           "`build/dev/tools/corvane-bridge-types > shell/src/host_api.ts`";
}

} // namespace
} // namespace corvane::host
