// A service page's context menu: the engine's own entries, with the entry that would open a
// link in a new window of the engine replaced by "Open link in browser", which hands the link
// to the user's browser.

#include "platform/gtk/state.h"

#include "base/messages.h"

namespace corvane::platform::gtk {

namespace {

// What the menu entry opens. The menu may outlive the webview it was shown for, so it holds the
// platform's state (which outlives every menu), not the service's.
struct LinkToOpen {
    GtkPlatform::State* state = nullptr;
    std::string uri;
};

void on_open_link(GSimpleAction*, GVariant*, gpointer data)
{
    auto& link = *static_cast<LinkToOpen*>(data);
    (void)link.state->owner->open_url(link.uri);
}

gboolean on_child_context_menu(
    WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (!webkit_hit_test_result_context_is_link(hit))
        return FALSE;
    const char* uri = webkit_hit_test_result_get_link_uri(hit);
    if (!has_scheme(uri, { "http", "https" }))
        return FALSE;

    // A new window of the engine is what this entry replaces: it would go to the user's browser
    // anyway, under a name that does not say so.
    guint position = webkit_context_menu_get_n_items(menu);
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        auto* item = webkit_context_menu_get_item_at_position(menu, i);
        if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW) {
            webkit_context_menu_remove(menu, item);
            position = i;
            break;
        }
    }

    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-link-in-browser", nullptr));
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(on_open_link), new LinkToOpen { child.state, uri },
        [](gpointer link, GClosure*) { delete static_cast<LinkToOpen*>(link); }, GConnectFlags {});
    webkit_context_menu_insert(menu,
        webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), tr("Open link in browser"), nullptr),
        static_cast<gint>(position));
    return FALSE;
}

} // namespace

void connect_context_menu(ChildView& child)
{
    g_signal_connect(child.view.get(), "context-menu", G_CALLBACK(on_child_context_menu), &child);
}

} // namespace corvane::platform::gtk
