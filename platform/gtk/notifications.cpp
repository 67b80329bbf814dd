// Notifications of service pages on the desktop: each one the host passes on goes to the
// desktop's notification service (org.freedesktop.Notifications on the session bus) with a
// "default" action, so that a click on it comes back as ActionInvoked and reaches the host,
// which hands the click on to the page. The engine never shows a service's notification itself:
// the host decides each one.
//
// Most notification services read a body as markup (bold, links, images); a page's text must
// never become a link or an image there. The service is asked once for its capabilities; where
// it reads markup ("body-markup") the body is escaped, and notifications wait for the answer.

#include "platform/gtk/state.h"

#include "base/plain_text.h"

namespace corvane::platform::gtk {

namespace {

constexpr const char* s_bus_name = "org.freedesktop.Notifications";
constexpr const char* s_object_path = "/org/freedesktop/Notifications";
constexpr const char* s_interface = "org.freedesktop.Notifications";

// The answer of one Notify call belongs to the notification it was made for, if that is still
// there when the answer comes.
struct NotifyCall {
    GtkPlatform::State* state = nullptr;
    std::uint32_t notification_id = 0;
};

std::uint32_t find_by_desktop_id(const GtkPlatform::State& state, std::uint32_t desktop_id)
{
    for (const auto& [id, shown] : state.notifications) {
        if (shown.desktop_id == desktop_id && desktop_id != 0)
            return id;
    }
    return 0;
}

void on_desktop_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
    GVariant* parameters, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    guint32 desktop_id = 0;
    if (std::string_view(signal) == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &desktop_id, &action);
        auto id = find_by_desktop_id(state, desktop_id);
        if (id == 0 || !state.on_webview_event)
            return;
        // Copied first: the handler may close this very webview.
        auto handler = state.on_webview_event;
        std::string label = state.notifications[id].label;
        handler(label, NotificationClicked { id });
    } else if (std::string_view(signal) == "NotificationClosed"
        && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &desktop_id, &reason);
        if (auto id = find_by_desktop_id(state, desktop_id))
            state.notifications.erase(id);
    }
}

// The session bus, subscribed to the desktop's answers on first use.
GDBusConnection* notification_bus(GtkPlatform::State& state)
{
    if (state.notification_bus)
        return state.notification_bus.get();
    GDBusConnection* connection
        = state.application ? g_application_get_dbus_connection(G_APPLICATION(state.application)) : nullptr;
    if (connection) {
        state.notification_bus = GObjectPtr<GDBusConnection>::ref(connection);
    } else {
        GError* error = nullptr;
        state.notification_bus
            = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        g_clear_error(&error);
        if (!state.notification_bus)
            return nullptr;
    }
    state.notification_calls = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // The sender is left open: the bus names the sender by its unique name, whoever owns the
    // service name now.
    for (auto [signal, subscription] : { std::pair { "ActionInvoked", &state.notification_action_signal },
             std::pair { "NotificationClosed", &state.notification_closed_signal } }) {
        *subscription = g_dbus_connection_signal_subscribe(state.notification_bus.get(), nullptr, s_interface, signal,
            s_object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_desktop_signal, &state, nullptr);
    }
    return state.notification_bus.get();
}

void on_notify_answer(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<NotifyCall*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A cancelled call means the platform is gone: nothing of it may be touched.
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (!cancelled) {
        auto& notifications = call->state->notifications;
        auto found = notifications.find(call->notification_id);
        if (found != notifications.end()) {
            // Without a desktop id the notification can never be clicked or closed: let it go.
            if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)")))
                g_variant_get(reply, "(u)", &found->second.desktop_id);
            else
                notifications.erase(found);
        }
    }
    if (reply)
        g_variant_unref(reply);
    delete call;
}

void send_notify(GtkPlatform::State& state, std::uint32_t notification_id, const DesktopNotification& notification)
{
    auto found = state.notifications.find(notification_id);
    if (found == state.notifications.end() || !state.notification_bus)
        return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(state.options.identifier.c_str()));
    auto body = notification_body(state, notification.body);
    auto* parameters = g_variant_new("(susssasa{sv}i)", state.options.product_name.c_str(), 0u,
        state.options.identifier.c_str(), notification.summary.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(state.notification_bus.get(), s_bus_name, s_object_path, s_interface, "Notify", parameters,
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, state.notification_calls.get(), on_notify_answer,
        new NotifyCall { &state, notification_id });
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (cancelled) {
        if (reply)
            g_variant_unref(reply);
        return;
    }
    auto& state = *static_cast<GtkPlatform::State*>(data);
    // Without an answer the body is taken to be read as markup: escaped text shows a stray
    // "&amp;" at worst, unescaped markup a page's link.
    bool markup = true;
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
        markup = false;
        GVariantIter* capabilities = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        const gchar* capability = nullptr;
        while (g_variant_iter_next(capabilities, "&s", &capability))
            markup = markup || std::string_view(capability) == "body-markup";
        g_variant_iter_free(capabilities);
    }
    if (reply)
        g_variant_unref(reply);
    state.notification_markup = markup;
    state.asking_capabilities = false;
    auto waiting = std::move(state.notifications_waiting);
    state.notifications_waiting.clear();
    for (const auto& [id, notification] : waiting)
        send_notify(state, id, notification);
}

void close_on_desktop(GtkPlatform::State& state, std::uint32_t desktop_id)
{
    if (desktop_id == 0 || !state.notification_bus)
        return;
    g_dbus_connection_call(state.notification_bus.get(), s_bus_name, s_object_path, s_interface, "CloseNotification",
        g_variant_new("(u)", desktop_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The page closed its notification (or the engine did, with the page): the desktop's copy goes
// too.
void on_page_closed(WebKitNotification* notification, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    for (auto it = state.notifications.begin(); it != state.notifications.end(); ++it) {
        if (it->second.notification.get() == notification) {
            close_on_desktop(state, it->second.desktop_id);
            g_signal_handlers_disconnect_by_data(notification, &state);
            state.notifications.erase(it);
            return;
        }
    }
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    auto& state = *child.state;
    if (!state.on_webview_event)
        return TRUE;
    if (++state.last_notification_id == 0)
        ++state.last_notification_id;
    auto id = state.last_notification_id;
    state.notifications[id]
        = ShownNotification { child.label, GObjectPtr<WebKitNotification>::ref(notification), false, 0 };
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    // Copied first: the handler may close this very webview.
    auto handler = state.on_webview_event;
    std::string label = child.label;
    handler(label, NotificationShown { id, title ? title : "", body ? body : "" });
    // What the host did not pass on is dropped here; the page sees no error, as with a desktop
    // that keeps notifications to itself.
    auto found = state.notifications.find(id);
    if (found != state.notifications.end() && !found->second.delivered)
        state.notifications.erase(found);
    else if (found != state.notifications.end())
        g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), &state);
    return TRUE;
}

} // namespace

void connect_notifications(ChildView& child)
{
    g_signal_connect(child.view.get(), "show-notification", G_CALLBACK(on_show_notification), &child);
}

void drop_notifications(GtkPlatform::State& state, std::string_view label)
{
    for (auto it = state.notifications.begin(); it != state.notifications.end();) {
        if (it->second.label == label) {
            g_signal_handlers_disconnect_by_data(it->second.notification.get(), &state);
            it = state.notifications.erase(it);
        } else {
            ++it;
        }
    }
}

std::string notification_body(const GtkPlatform::State& state, std::string_view text)
{
    if (state.notification_markup == false)
        return std::string(text);
    return base::markup_escaped(text);
}

void end_notifications(GtkPlatform::State& state)
{
    state.notifications_waiting.clear();
    if (state.notification_calls)
        g_cancellable_cancel(state.notification_calls.get());
    if (state.notification_bus) {
        for (auto* subscription : { &state.notification_action_signal, &state.notification_closed_signal }) {
            if (*subscription)
                g_dbus_connection_signal_unsubscribe(state.notification_bus.get(), *subscription);
            *subscription = 0;
        }
    }
    for (auto& [id, shown] : state.notifications)
        g_signal_handlers_disconnect_by_data(shown.notification.get(), &state);
    state.notifications.clear();
    state.notification_bus.reset();
}

Result<> GtkWebviews::deliver_notification(
    std::string_view label, std::uint32_t notification_id, const DesktopNotification& notification)
{
    auto found = m_state.notifications.find(notification_id);
    if (found == m_state.notifications.end() || found->second.label != label || found->second.delivered)
        return fail(
            "notification " + std::to_string(notification_id) + " of '" + std::string(label) + "' is not being shown");
    auto* bus = notification_bus(m_state);
    if (!bus)
        return fail("no session bus for notifications");
    found->second.delivered = true;
    if (m_state.notification_markup) {
        send_notify(m_state, notification_id, notification);
        return {};
    }
    m_state.notifications_waiting.emplace_back(notification_id, notification);
    if (!m_state.asking_capabilities) {
        m_state.asking_capabilities = true;
        g_dbus_connection_call(bus, s_bus_name, s_object_path, s_interface, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, m_state.notification_calls.get(), on_capabilities,
            &m_state);
    }
    return {};
}

Result<> GtkWebviews::click_notification(std::string_view label, std::uint32_t notification_id)
{
    auto found = m_state.notifications.find(notification_id);
    if (found == m_state.notifications.end() || found->second.label != label)
        return fail("no notification " + std::to_string(notification_id) + " of '" + std::string(label) + "'");
    webkit_notification_clicked(found->second.notification.get());
    return {};
}

} // namespace corvane::platform::gtk
