#include "services/page_actions.h"

#include "services/identity.h"

#include <optional>
#include <string>

namespace corvane::services {

Result<> act_on_service(platform::Platform& platform, std::string_view id, const platform::PageAction& action)
{
    auto service = ServiceIdentity::from_id(id);
    if (!service)
        return std::unexpected(std::move(service.error()));
    auto& webviews = platform.webviews();
    if (!webviews.exists(service->label()))
        return fail("service '" + std::string(id) + "' is not running");
    if (auto done = webviews.act(service->label(), action); !done)
        return fail("failed to reach the page of service '" + std::string(id) + "': " + done.error());
    return {};
}

Result<> apply_to_running_services(platform::Platform& platform, const config::Preferences& preferences)
{
    auto& webviews = platform.webviews();
    std::optional<std::string> failure;
    for (const auto& label : webviews.labels()) {
        auto service = ServiceIdentity::from_label(label);
        if (!service)
            continue;
        config::ServicePreferences chosen;
        if (const auto* found = config::find_service(preferences, service->id()))
            chosen = *found;
        for (const platform::PageAction& action : { platform::PageAction { platform::SetZoom { chosen.zoom } },
                 platform::PageAction { platform::SetUserAgent { chosen.user_agent } } }) {
            if (auto done = webviews.act(label, action); !done && !failure)
                failure = "failed to apply the preferences of service '" + service->id() + "': " + done.error();
        }
    }
    if (failure)
        return fail(std::move(*failure));
    return {};
}

} // namespace corvane::services
