// Notifications of service pages on the desktop: each one the host passes on goes to the
// desktop's notification service (org.freedesktop.Notifications on the session bus) with a
// "default" action, so that a click on it comes back as ActionInvoked and reaches the host,
// which hands the click on to the page. The engine never shows a service's notification itself:
// the host decides each one. The same goes for the notifications the engine was about to show
// by itself (a service worker's, worker_notifications.cpp): the engine's Notify call is answered
// with the desktop's id of the hub's notification, so that the engine sees the desktop's click on
// it, and its closing, as if it had shown it, and hands the click to the service worker.
//
// Most notification services read a body as markup (bold, links, images); a page's text must
// never become a link or an image there. The service is asked once for its capabilities; where
// it reads markup ("body-markup") the body is escaped, and notifications wait for the answer.

#include "platform/gtk/state.h"

#include "platform/gtk/engine_notify.h"

#include "base/messages.h"
#include "base/plain_text.h"

namespace corvane::platform::gtk {

// A service page's notification: from its show until the host lets it go, or, once it is on
// the desktop, until the desktop or the page closes it.
struct ShownNotification {
    std::string label;
    GObjectPtr<WebKitNotification> notification; // none for one the engine handed over
    bool delivered = false;
    std::uint32_t desktop_id = 0; // the desktop's id, once its Notify call has answered
    // For one the engine handed over: the engine's Notify call, a reference of its own until it
    // is answered, and the desktop id of the notification it replaces (0 for none).
    GDBusMethodInvocation* engine_call = nullptr;
    std::uint32_t replaces_id = 0;
};

struct NotificationsState {
    GtkPlatform::State* platform = nullptr;
    // By the ids the host knows them by. Ids start at 1; 0 is never used.
    std::map<std::uint32_t, ShownNotification> shown;
    std::uint32_t last_id = 0;
    // The session bus the notifications go over, its signal subscriptions, and what cancels the
    // calls still on their way when this state goes.
    GObjectPtr<GDBusConnection> bus;
    guint action_signal = 0;
    guint closed_signal = 0;
    GObjectPtr<GCancellable> calls;
    // Whether the notification service reads markup in a body (its capability "body-markup"),
    // once its GetCapabilities has answered; notifications wait for that answer, in order.
    std::optional<bool> markup;
    bool asking_capabilities = false;
    std::vector<std::pair<std::uint32_t, DesktopNotification>> waiting;
};

namespace {

// Tells the engine the desktop's id of a notification it handed over (0: it never reached the
// desktop). Once only.
void answer_engine(ShownNotification& shown)
{
    if (!shown.engine_call)
        return;
    g_dbus_method_invocation_return_value(
        std::exchange(shown.engine_call, nullptr), g_variant_new("(u)", shown.delivered ? shown.desktop_id : 0u));
}

// Lets a notification go: the engine's call is answered, the page's signals are left.
void forget(NotificationsState& state, std::map<std::uint32_t, ShownNotification>::iterator it)
{
    answer_engine(it->second);
    if (it->second.notification)
        g_signal_handlers_disconnect_by_data(it->second.notification.get(), &state);
    state.shown.erase(it);
}

// Offers a notification to the host under a new id; answers whether the host passed it on.
// One it did not is let go here: the page, or the engine, sees no error (the engine's call is
// answered with 0), as with a desktop that keeps notifications to itself.
bool offer(NotificationsState& state, ShownNotification shown, std::string title, std::string body)
{
    if (++state.last_id == 0)
        ++state.last_id;
    auto id = state.last_id;
    std::string label = shown.label;
    state.shown.insert_or_assign(id, std::move(shown));
    // Copied first: the handler may close this very webview.
    auto handler = state.platform->on_webview_event;
    handler(label, NotificationShown { id, std::move(title), std::move(body) });
    auto found = state.shown.find(id);
    if (found == state.shown.end())
        return false;
    if (found->second.delivered)
        return true;
    forget(state, found);
    return false;
}

} // namespace

void end_concern(NotificationsState* notifications)
{
    if (notifications->calls)
        g_cancellable_cancel(notifications->calls.get());
    if (notifications->bus) {
        for (auto subscription : { notifications->action_signal, notifications->closed_signal }) {
            if (subscription)
                g_dbus_connection_signal_unsubscribe(notifications->bus.get(), subscription);
        }
    }
    while (!notifications->shown.empty())
        forget(*notifications, notifications->shown.begin());
    delete notifications;
}

namespace {

NotificationsState& notifications_of(GtkPlatform::State& state)
{
    if (!state.notifications) {
        state.notifications.reset(new NotificationsState);
        state.notifications->platform = &state;
    }
    return *state.notifications;
}

constexpr const char* s_bus_name = "org.freedesktop.Notifications";
constexpr const char* s_object_path = "/org/freedesktop/Notifications";
constexpr const char* s_interface = "org.freedesktop.Notifications";

// The answer of one Notify call belongs to the notification it was made for, if that is still
// there when the answer comes.
struct NotifyCall {
    NotificationsState* state = nullptr;
    std::uint32_t notification_id = 0;
};

std::uint32_t find_by_desktop_id(const NotificationsState& state, std::uint32_t desktop_id)
{
    for (const auto& [id, shown] : state.shown) {
        if (shown.desktop_id == desktop_id && desktop_id != 0)
            return id;
    }
    return 0;
}

void on_desktop_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
    GVariant* parameters, gpointer data)
{
    auto& state = *static_cast<NotificationsState*>(data);
    guint32 desktop_id = 0;
    if (std::string_view(signal) == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &desktop_id, &action);
        auto id = find_by_desktop_id(state, desktop_id);
        if (id == 0 || !state.platform->on_webview_event)
            return;
        // Copied first: the handler may close this very webview.
        auto handler = state.platform->on_webview_event;
        std::string label = state.shown[id].label;
        handler(label, NotificationClicked { id });
    } else if (std::string_view(signal) == "NotificationClosed"
        && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &desktop_id, &reason);
        if (auto id = find_by_desktop_id(state, desktop_id))
            forget(state, state.shown.find(id));
    }
}

// The session bus, subscribed to the desktop's answers on first use.
GDBusConnection* notification_bus(NotificationsState& state)
{
    if (state.bus)
        return state.bus.get();
    GDBusConnection* connection = state.platform->application
        ? g_application_get_dbus_connection(G_APPLICATION(state.platform->application))
        : nullptr;
    if (connection) {
        state.bus = GObjectPtr<GDBusConnection>::ref(connection);
    } else {
        GError* error = nullptr;
        state.bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        g_clear_error(&error);
        if (!state.bus)
            return nullptr;
    }
    state.calls = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // The sender is left open: the bus names the sender by its unique name, whoever owns the
    // service name now.
    for (auto [signal, subscription] : { std::pair { "ActionInvoked", &state.action_signal },
             std::pair { "NotificationClosed", &state.closed_signal } }) {
        *subscription = g_dbus_connection_signal_subscribe(state.bus.get(), nullptr, s_interface, signal, s_object_path,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_desktop_signal, &state, nullptr);
    }
    return state.bus.get();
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
        auto& state = *call->state;
        auto found = state.shown.find(call->notification_id);
        std::uint32_t desktop_id = 0;
        if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)")))
            g_variant_get(reply, "(u)", &desktop_id);
        if (found != state.shown.end() && desktop_id != 0) {
            // A notification that replaced another on the desktop took over its id.
            for (auto it = state.shown.begin(); it != state.shown.end();) {
                auto next = std::next(it);
                if (it != found && it->second.desktop_id == desktop_id)
                    forget(state, it);
                it = next;
            }
            found->second.desktop_id = desktop_id;
            answer_engine(found->second);
        } else if (found != state.shown.end()) {
            // Without a desktop id the notification can never be clicked or closed: let it go.
            forget(state, found);
        }
    }
    if (reply)
        g_variant_unref(reply);
    delete call;
}

void send_notify(NotificationsState& state, std::uint32_t notification_id, const DesktopNotification& notification)
{
    auto found = state.shown.find(notification_id);
    if (found == state.shown.end() || !state.bus)
        return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", tr("Open"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(
        &hints, "{sv}", "desktop-entry", g_variant_new_string(state.platform->options.identifier.c_str()));
    add_own_notification_hint(&hints);
    // The engine's notification replaces its earlier one of the same tag, when that is one of the
    // same service on the desktop now; never another service's.
    std::uint32_t replaces_id = 0;
    if (auto earlier = find_by_desktop_id(state, found->second.replaces_id);
        earlier != 0 && state.shown[earlier].label == found->second.label)
        replaces_id = found->second.replaces_id;
    auto body = notification_body(*state.platform, notification.body);
    auto* parameters = g_variant_new("(susssasa{sv}i)", state.platform->options.product_name.c_str(), replaces_id,
        state.platform->options.identifier.c_str(), notification.summary.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(state.bus.get(), s_bus_name, s_object_path, s_interface, "Notify", parameters,
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, state.calls.get(), on_notify_answer,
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
    auto& state = *static_cast<NotificationsState*>(data);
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
    state.markup = markup;
    state.asking_capabilities = false;
    auto waiting = std::move(state.waiting);
    state.waiting.clear();
    for (const auto& [id, notification] : waiting)
        send_notify(state, id, notification);
}

void close_on_desktop(NotificationsState& state, std::uint32_t desktop_id)
{
    if (desktop_id == 0 || !state.bus)
        return;
    g_dbus_connection_call(state.bus.get(), s_bus_name, s_object_path, s_interface, "CloseNotification",
        g_variant_new("(u)", desktop_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The page closed its notification (or the engine did, with the page): the desktop's copy goes
// too.
void on_page_closed(WebKitNotification* notification, gpointer data)
{
    auto& state = *static_cast<NotificationsState*>(data);
    for (auto it = state.shown.begin(); it != state.shown.end(); ++it) {
        if (it->second.notification.get() == notification) {
            close_on_desktop(state, it->second.desktop_id);
            forget(state, it);
            return;
        }
    }
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (!child.state->on_webview_event)
        return TRUE;
    auto& state = notifications_of(*child.state);
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    if (offer(state, ShownNotification { child.label, GObjectPtr<WebKitNotification>::ref(notification) },
            title ? title : "", body ? body : ""))
        g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), &state);
    return TRUE;
}

} // namespace

void add_own_notification_hint(GVariantBuilder* hints)
{
    g_variant_builder_add(hints, "{sv}", own_notification_hint, g_variant_new_boolean(TRUE));
}

void show_engine_notification(GtkPlatform::State& shared, const std::string& label,
    const EngineNotification& notification, GDBusMethodInvocation* call)
{
    // Without a host to decide it, it is shown nowhere. The answer takes a reference of its
    // own: the caller keeps its.
    if (!shared.on_webview_event) {
        g_dbus_method_invocation_return_value(
            static_cast<GDBusMethodInvocation*>(g_object_ref(call)), g_variant_new("(u)", 0u));
        return;
    }
    ShownNotification shown;
    shown.label = label;
    shown.engine_call = static_cast<GDBusMethodInvocation*>(g_object_ref(call));
    shown.replaces_id = notification.replaces_id;
    offer(notifications_of(shared), std::move(shown), notification.title, notification.body);
}

void connect_notifications(ChildView& child, WebKitWebView* view)
{
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), &child);
}

void drop_notifications(GtkPlatform::State& shared, std::string_view label)
{
    if (!shared.notifications)
        return;
    auto& state = *shared.notifications;
    for (auto it = state.shown.begin(); it != state.shown.end();) {
        auto next = std::next(it);
        if (it->second.label == label)
            forget(state, it);
        it = next;
    }
}

std::string notification_body(const GtkPlatform::State& shared, std::string_view text)
{
    if (shared.notifications && shared.notifications->markup == false)
        return std::string(text);
    return base::markup_escaped(text);
}

Result<> GtkWebviews::deliver_notification(
    std::string_view label, std::uint32_t notification_id, const DesktopNotification& notification)
{
    auto& state = notifications_of(m_state);
    auto found = state.shown.find(notification_id);
    if (found == state.shown.end() || found->second.label != label || found->second.delivered)
        return fail(
            "notification " + std::to_string(notification_id) + " of '" + std::string(label) + "' is not being shown");
    auto* bus = notification_bus(state);
    if (!bus)
        return fail("no session bus for notifications");
    found->second.delivered = true;
    if (state.markup) {
        send_notify(state, notification_id, notification);
        return {};
    }
    state.waiting.emplace_back(notification_id, notification);
    if (!state.asking_capabilities) {
        state.asking_capabilities = true;
        g_dbus_connection_call(bus, s_bus_name, s_object_path, s_interface, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, state.calls.get(), on_capabilities, &state);
    }
    return {};
}

Result<> GtkWebviews::click_notification(std::string_view label, std::uint32_t notification_id)
{
    auto& shown = notifications_of(m_state).shown;
    auto found = shown.find(notification_id);
    // One the host did not deliver never reached the user, who cannot have clicked it.
    if (found == shown.end() || found->second.label != label || !found->second.delivered)
        return fail("no notification " + std::to_string(notification_id) + " of '" + std::string(label) + "'");
    // One the engine handed over: the engine saw the desktop's click itself and hands it to the
    // service worker.
    if (found->second.notification)
        webkit_notification_clicked(found->second.notification.get());
    return {};
}

} // namespace corvane::platform::gtk
