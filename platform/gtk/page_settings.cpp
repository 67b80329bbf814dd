// What the user chose for a service's page (its zoom, user agent and proxy), applied when its webview
// is made and again whenever the choice changes; and spell checking in the languages of the
// user's locale, from the first key typed into a service page on.

#include "platform/gtk/state.h"
#include "platform/hub_key.h"

namespace corvane::platform::gtk {

void set_zoom(ChildView& child, double zoom)
{
    // The stored value is already clamped; this guards a caller that skipped that.
    if (!(zoom >= 0.3 && zoom <= 3))
        zoom = 1;
    webkit_web_view_set_zoom_level(child.view.get(), zoom);
}

void set_user_agent(ChildView& child, const std::string& user_agent)
{
    auto* settings = webkit_web_view_get_settings(child.view.get());
    // Null restores the engine's own, which carries its fixes for sites that misjudge it.
    webkit_settings_set_user_agent(settings, user_agent.empty() ? nullptr : user_agent.c_str());
}

void set_proxy(ChildView& child, const ProxySettings& proxy)
{
    // The engine hands the settings to the service's network process, which uses them for the
    // connections it opens from then on; the same settings again would only close idle ones.
    if (child.proxy == proxy)
        return;
    child.proxy = proxy;
    auto* manager = child.data_manager.get();
    switch (proxy.mode) {
    case ProxySettings::Mode::system:
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        return;
    case ProxySettings::Mode::none:
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    case ProxySettings::Mode::address: {
        // An empty list of hosts to pass by: the user's proxy takes every request of the
        // service, those to this machine as well, where the system's settings would let
        // loopback addresses go direct.
        const gchar* const ignore_none[] = { nullptr };
        auto* settings = webkit_network_proxy_settings_new(proxy.address.c_str(), ignore_none);
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
        return;
    }
    }
}

void load_spell_checking(ChildView& child)
{
    if (child.state->spell_checking_loaded || !child.context)
        return;
    child.state->spell_checking_loaded = true;
    auto* context = child.context.get();
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    auto languages = spelling_languages(names);
    std::vector<const gchar*> list;
    for (const auto& language : languages)
        list.push_back(language.c_str());
    list.push_back(nullptr);
    // The engine loads the dictionaries it finds for these and passes over the rest, and applies
    // both settings to every context of the program, those made later included.
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

} // namespace corvane::platform::gtk
