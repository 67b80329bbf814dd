#include "host/bridge.h"

#include "host/commands.h"

#include <string>

namespace corvane::host {

Result<std::string> handle_call(platform::Platform& platform, const platform::Call& call)
{
    if (call.command != notification_permission_call)
        return dispatch(platform, call);
    if (!from_shell_page(call))
        return fail("command `" + call.command + "` refused: only the shell page may call host commands");
    return std::string(platform.notification_permission_granted() ? "true" : "false");
}

} // namespace corvane::host
