#pragma once

#include "config/records.h"

#include <cstdint>
#include <string>

namespace corvane::config {

// The configuration of a first start: two workspaces, six well-known web services and the
// default settings. It already satisfies every validation rule, so validation leaves it as
// it is. The shell page carries the same values as its fallback profile. Pure; any thread.
AppConfig default_config();

// One service with no unread items, idling 20 seconds before hibernation and not kept warm.
ServiceDefinition service(std::string id, std::string workspace_id, std::string name, std::string url,
    std::string icon_text, std::string color, std::uint32_t sort_order);

} // namespace corvane::config
