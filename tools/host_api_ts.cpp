// corvane-host-api-ts: prints the shell page's typed view of the bridge, as the host's
// bridge table declares it. Regenerate the page's copy after changing a command, an event
// or a record that crosses the bridge:
//
//     build/dev/tools/corvane-host-api-ts > shell/src/host_api.ts

#include "host/page_api.h"

#include <cstdio>

int main()
{
    auto text = corvane::host::page_api_typescript();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fputs("corvane-host-api-ts: failed to write the output\n", stderr);
        return 1;
    }
    return 0;
}
