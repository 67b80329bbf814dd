#pragma once

#include "config/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::config {

// The configuration of a first start: two workspaces, six well-known web services and the
// default settings. It already satisfies every validation rule, so validation leaves it as
// it is. Read from default_config_text(). Pure; any thread.
AppConfig default_config();

// config/default_config.json as compiled in: the one source of the built-in configuration,
// which the shell page imports as its built-in profile. It is in the layout the program
// writes, so a first start writes these bytes.
std::string_view default_config_text();

// One service with no unread items, idling 20 seconds before hibernation and not kept warm.
ServiceDefinition service(std::string id, std::string workspace_id, std::string name, std::string url,
    std::string icon_text, std::string color, std::uint32_t sort_order);

} // namespace corvane::config
