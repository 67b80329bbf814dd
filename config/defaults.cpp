#include "config/defaults.h"
#include "json/json.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvane::config {

ServiceDefinition service(std::string id, std::string workspace_id, std::string name, std::string url,
    std::string icon_text, std::string color, std::uint32_t sort_order)
{
    ServiceDefinition out;
    out.id = std::move(id);
    out.workspace_id = std::move(workspace_id);
    out.name = std::move(name);
    out.url = std::move(url);
    out.icon_text = std::move(icon_text);
    out.color = std::move(color);
    out.unread_count = 0;
    out.sort_order = sort_order;
    out.hibernation = { .suspend_after_seconds = 20, .keep_warm = false };
    return out;
}

AppConfig default_config()
{
    // The text is the program's own, and a test reads it back on every build: a failure here is
    // a broken build, not bad input.
    static const AppConfig defaults = [] {
        auto read = json::read<AppConfig>(default_config_text());
        if (!read) {
            std::fprintf(stderr, "corvane: the built-in configuration does not read: %s\n", read.error().c_str());
            std::abort();
        }
        return *read;
    }();
    return defaults;
}

} // namespace corvane::config
