/*
 * Lays a service's stored choices over the defaults of the platform's settings structs.
 * webview_preferences hands the stored proxy text on to proxy_settings, and neither reports a
 * failure: what cannot be used leaves a default in place.
 */
#include "services/preferences.h"

#include "config/config_files.h"
#include "config/proxy.h"

namespace corvane::services {

platform::WebviewPreferences webview_preferences(const base::PathResolver& paths, std::string_view id)
{
    platform::WebviewPreferences settings;
    auto preferences = config::load_preferences(paths);
    if (!preferences)
        return settings;
    if (const auto* service = config::find_service(*preferences, id)) {
        settings.user_agent = service->user_agent;
        settings.zoom = service->zoom;
        settings.memory_limit_mib = service->memory_limit_mib;
        settings.proxy = proxy_settings(service->proxy, id);
    }
    // Looked up apart from the service's entry, so a decision counts even when no entry has this
    // id. Without a decision the default stays; one other than allow gives false.
    if (auto decision = config::decision_for(*preferences, id, config::permission_notifications))
        settings.notifications = *decision == config::decision_allow;
    return settings;
}

platform::ProxySettings proxy_settings(std::string_view stored, std::string_view id)
{
    platform::ProxySettings settings;
    auto proxy = config::normalized_proxy(stored, id);
    if (!proxy || proxy->empty())
        return settings;
    // Tested before the text is taken as an address, or the word itself would become the proxy's
    // address.
    if (*proxy == config::proxy_none)
        settings.mode = platform::ProxySettings::Mode::none;
    else
        settings = { platform::ProxySettings::Mode::address, std::move(*proxy) };
    return settings;
}

} // namespace corvane::services
