/*
 * Sends page actions to the webviews of running services, where a service counts as running when a
 * webview with its label exists. One path goes from an id to a label, the other from each open
 * label back to an id, because preferences are looked up by id.
 */
#include "services/page_actions.h"

#include "base/messages.h"
#include "services/identity.h"
#include "services/preferences.h"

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
        return fail(tr_format("service '{id}' is not running", { { "id", id } }));
    if (auto done = webviews.act(service->label(), action); !done)
        return fail(tr_format(
            "failed to reach the page of service '{id}': {error}", { { "id", id }, { "error", done.error() } }));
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
        // Starts from the defaults and sends them too, so a webview loses an earlier zoom once its
        // entry is gone.
        config::ServicePreferences chosen;
        if (const auto* found = config::find_service(preferences, service->id()))
            chosen = *found;
        for (const platform::PageAction& action : { platform::PageAction { platform::SetZoom { chosen.zoom } },
                 platform::PageAction { platform::SetUserAgent { chosen.user_agent } },
                 platform::PageAction { platform::SetProxy { proxy_settings(chosen.proxy, service->id()) } } }) {
            // The call sits in the initializer, so it runs for each action even after a failure.
            // If zoom fails, user agent and proxy are still sent, and a later error is dropped in
            // favour of the first.
            if (auto done = webviews.act(label, action); !done && !failure)
                failure = tr_format("failed to apply the preferences of service '{id}': {error}",
                    { { "id", service->id() }, { "error", done.error() } });
        }
    }
    if (failure)
        return fail(std::move(*failure));
    return {};
}

} // namespace corvane::services
