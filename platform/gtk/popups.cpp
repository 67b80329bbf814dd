// Windows that a service's page opens by script: the sign-in, single-sign-on, consent and
// payment pages of web apps, which post their result back to window.opener and close
// themselves. Each becomes a window of its own holding a webview related to the service's, so
// that it shares the service's web process and website data (cookies, storage) and keeps its
// opener. It never gets the bridge (it lives on the service's context, never the shell page's),
// follows the service's navigation rules, and closes with its service.
//
// Where a new window goes:
// - a link that asks for a new window (target=_blank, a middle or modified click) opens in the
//   user's browser, as before: the service's decide-policy refuses it there;
// - a window opened by script with an opener relation becomes a popup here;
// - a window opened by script without one (noopener, or a page that cut window.opener before
//   loading) has no way to talk back to the service, so nothing is gained by keeping it: its
//   address goes to the user's browser and the popup closes before it was ever shown.

#include "platform/gtk/state.h"

#include "base/messages.h"
#include "base/plain_text.h"

namespace corvane::platform::gtk {

// A window a service's page opened by script: its own top-level window holding a webview
// related to the service's.
struct Popup {
    ChildView* child = nullptr;
    GObjectPtr<GtkWidget> window;
    GObjectPtr<WebKitWebView> view;
    // Made from the first http or https address the popup goes to; until then only the
    // engine's own documents (about:blank and the like) are let in.
    NavigationCheck navigation_check;
    GObjectPtr<GCancellable> cancellable;
    bool ready_to_show = false;
    bool opener_known = false;
    bool checking_opener = false;
};

// The popups of one service webview, closed with it.
struct PopupsState {
    std::vector<std::unique_ptr<Popup>> open;
};

// A popup's size when its page asks for none.
constexpr int s_default_popup_width = 520;
constexpr int s_default_popup_height = 640;
// The most characters of a page's title that a popup window shows.
constexpr std::size_t s_title_limit = 256;

// The script that asks whether the popup still has its opener. It runs in a world of its own,
// where the page's scripts cannot have replaced what it reads.
constexpr const char* s_opener_world = "corvane-popup";
constexpr const char* s_opener_probe = "window.opener !== null";

namespace {

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data);

void destroy_popup(Popup& popup)
{
    g_cancellable_cancel(popup.cancellable.get());
    if (popup.view)
        g_signal_handlers_disconnect_by_data(popup.view.get(), &popup);
    if (popup.window) {
        g_signal_handlers_disconnect_by_data(popup.window.get(), &popup);
        if (!gtk_widget_in_destruction(popup.window.get()))
            gtk_widget_destroy(popup.window.get());
    }
    popup.view.reset();
    popup.window.reset();
}

// Closes one popup and forgets it. Nothing of the popup may be used after this.
void close_popup(Popup& popup)
{
    auto& popups = popup.child->popups->open;
    for (auto it = popups.begin(); it != popups.end(); ++it) {
        if (it->get() != &popup)
            continue;
        auto owned = std::move(*it);
        popups.erase(it);
        destroy_popup(*owned);
        return;
    }
}

void show_if_ready(Popup& popup)
{
    if (popup.ready_to_show && popup.opener_known)
        gtk_widget_show_all(popup.window.get());
}

bool popup_allows(Popup& popup, const char* uri)
{
    if (!uri)
        return false;
    if (!popup.navigation_check && has_scheme(uri, { "http", "https" })) {
        if (popup.child->popup_navigation_check)
            popup.navigation_check = popup.child->popup_navigation_check(uri);
        else
            popup.navigation_check = popup.child->navigation_check;
    }
    return popup.navigation_check && popup.navigation_check(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& popup = *static_cast<Popup*>(data);
    return decide_service_policy(
        *popup.child->state, decision, type, [&popup](const char* uri) { return uri && popup_allows(popup, uri); });
}

void on_opener_checked(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // The popup is gone; `data` points at nothing any more.
        g_error_free(error);
        return;
    }
    auto& popup = *static_cast<Popup*>(data);
    popup.checking_opener = false;
    bool has_opener = !error && value && jsc_value_to_boolean(value);
    g_clear_error(&error);
    if (value)
        g_object_unref(value);
    if (!has_opener) {
        const char* uri = webkit_web_view_get_uri(popup.view.get());
        if (has_scheme(uri, { "http", "https" }))
            (void)popup.child->state->owner->open_url(uri);
        close_popup(popup);
        return;
    }
    popup.opener_known = true;
    show_if_ready(popup);
}

// The first document of the popup that came from the network tells whether the popup still
// has its opener; the window stays hidden until then.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& popup = *static_cast<Popup*>(data);
    if (event != WEBKIT_LOAD_COMMITTED || popup.opener_known || popup.checking_opener)
        return;
    if (!has_scheme(webkit_web_view_get_uri(view), { "http", "https" }))
        return;
    popup.checking_opener = true;
    webkit_web_view_evaluate_javascript(
        view, s_opener_probe, -1, s_opener_world, nullptr, popup.cancellable.get(), on_opener_checked, &popup);
}

void on_ready_to_show(WebKitWebView*, gpointer data)
{
    auto& popup = *static_cast<Popup*>(data);
    popup.ready_to_show = true;
    show_if_ready(popup);
}

// window.close() from the popup's own page (or its opener's).
void on_close(WebKitWebView*, gpointer data) { close_popup(*static_cast<Popup*>(data)); }

// The user closed the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    close_popup(*static_cast<Popup*>(data));
    return TRUE;
}

// The page's title is the window's: plain and capped, as the window manager draws it as it is
// (a line break or a reordering character would garble or disguise it).
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& popup = *static_cast<Popup*>(data);
    const char* title = webkit_web_view_get_title(view);
    auto shown = base::plain_text(title ? title : "", s_title_limit);
    gtk_window_set_title(GTK_WINDOW(popup.window.get()), shown.empty() ? tr("Sign in") : shown.c_str());
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    close_popup(*static_cast<Popup*>(data));
}

GtkWidget* open_popup(ChildView& child, WebKitWebView* opener)
{
    auto popup = std::make_unique<Popup>();
    popup->child = &child;
    popup->cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // Related: the same web process and context as the opener, which keeps window.opener and
    // the service's session. Its settings object is its own, not the opener's: what it needs
    // of them is set here.
    popup->view = GObjectPtr<WebKitWebView>::ref(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr)));
    auto* view = popup->view.get();
    apply_rendering_policy(view);
    // The service's own choices go with it into its sign-in window: a provider that checks the
    // browser sees the same user agent as the service's page did, at the same zoom.
    auto* opener_settings = webkit_web_view_get_settings(opener);
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), webkit_settings_get_user_agent(opener_settings));
    webkit_web_view_set_zoom_level(view, webkit_web_view_get_zoom_level(opener));

    popup->window = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    auto* window = GTK_WINDOW(popup->window.get());
    gtk_window_set_title(window, tr("Sign in"));
    if (child.state->window_alive())
        gtk_window_set_transient_for(window, GTK_WINDOW(child.state->window.get()));
    gtk_window_set_destroy_with_parent(window, TRUE);
    int width = s_default_popup_width;
    int height = s_default_popup_height;
    GdkRectangle geometry {};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0) {
        width = geometry.width;
        height = geometry.height;
    }
    gtk_window_set_default_size(window, width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto* data = popup.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &child);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), data);
    g_signal_connect(view, "close", G_CALLBACK(on_close), data);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), data);
    connect_page_dialogs(view);
    // The service's notifications, from its sign-in window too.
    connect_notifications(child, view);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), data);
    g_signal_connect(popup->window.get(), "delete-event", G_CALLBACK(on_delete), data);

    if (!child.popups)
        child.popups.reset(new PopupsState);
    child.popups->open.push_back(std::move(popup));
    return GTK_WIDGET(view);
}

// A new window asked for by the service's page or by one of its popups. Link clicks never get
// here: the decide-policy of the webview the link was in sends them to the browser first.
GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        if (has_scheme(uri, { "http", "https" }))
            (void)child.state->owner->open_url(uri);
        return nullptr;
    }
    return open_popup(child, opener);
}

} // namespace

void watch_popups(ChildView& child) { g_signal_connect(child.view.get(), "create", G_CALLBACK(on_create), &child); }

void end_concern(PopupsState* popups)
{
    for (auto& popup : popups->open)
        destroy_popup(*popup);
    delete popups;
}

void close_popups(ChildView& child) { child.popups.reset(); }

} // namespace corvane::platform::gtk
