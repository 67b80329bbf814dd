// Notifications of service workers. The engine (WebKitGTK 2.50) shows a service worker's
// notification (a persistent one) itself, from this process, over the shared session bus
// connection: a Notify call to the desktop's notification service, with nothing that says which
// service it is for, and no signal to the application. A click on it comes from the desktop
// straight back to the engine, which hands it to the worker ("notificationclick").
//
// Two ways bring them onto the hub's path (the service's name, mute, do-not-disturb, the click
// that opens the service):
// - A page's own call of its registration's showNotification: a script of the hub has it show a
//   page notification instead, which takes the hub's path (notifications.cpp); a click on it
//   opens the service and is handed to the page, whose window takes the focus.
// - A notification that the worker shows from its own scope, where no script of the hub runs: a
//   filter on the session bus connection sends the engine's Notify call to an object of the hub
//   instead of the desktop (the engine's own calls are those without the hint of the hub's). The
//   hub asks each service page which notifications its service worker registrations hold (the
//   engine lists one there before it shows it) and shows it as that service's notification; one
//   that no service, or more than one, holds goes under the hub's own name (the shell page's
//   label), as do the shell page's own notifications, which the engine shows the same way. The
//   engine's call is answered with the desktop's id of the hub's notification, so that the
//   engine takes the desktop's click on it for its own and hands it to the worker.
//
// The engine asks the desktop for its capabilities first, blocking for at most 20 ms; that call
// goes to the desktop unchanged.

#include "platform/gtk/state.h"

#include "platform/gtk/engine_notify.h"

#include <list>

namespace corvane::platform::gtk {

namespace {

constexpr const char* s_route_script = R"js((() => {
    const Registration = globalThis.ServiceWorkerRegistration;
    const PageNotification = globalThis.Notification;
    if (typeof Registration !== "function" || typeof PageNotification !== "function")
        return;
    const showNotification = function showNotification(title, options) {
        if (PageNotification.permission !== "granted")
            return Promise.reject(new TypeError("Notifications are not allowed for this page"));
        const given = options || {};
        try {
            const note = new PageNotification(String(title), {
                body: given.body, tag: given.tag, icon: given.icon, lang: given.lang, dir: given.dir,
                silent: given.silent, data: given.data,
            });
            note.addEventListener("click", () => window.focus());
        } catch (error) {
            return Promise.reject(error);
        }
        return Promise.resolve();
    };
    Object.defineProperty(Registration.prototype, "showNotification",
        { value: showNotification, writable: true, configurable: true, enumerable: true });
})();)js";

constexpr const char* s_object_path = "/org/freedesktop/Notifications";
constexpr const char* s_interface = "org.freedesktop.Notifications";
constexpr const char* s_notify_type = "(susssasa{sv}i)";

constexpr const char* s_object_xml = "<node><interface name='org.freedesktop.Notifications'>"
                                     "<method name='Notify'>"
                                     "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
                                     "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                     "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
                                     "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
                                     "<arg type='u' direction='out'/>"
                                     "</method></interface></node>";

// The isolated world the service pages are asked in, and the question: whether one of the
// page's service worker registrations holds a notification with this title and body (a body the
// engine left out, for a desktop that shows none, matches any).
constexpr const char* s_world = "corvane-notifications";
constexpr const char* s_holds_script = R"js(
const container = navigator.serviceWorker;
if (!container)
    return false;
for (const registration of await container.getRegistrations()) {
    for (const shown of await registration.getNotifications()) {
        if (shown.title === title && (body === "" || shown.body === body))
            return true;
    }
}
return false;)js";

// How long the service pages have to answer; one that has not by then (a page that is busy or
// frozen) holds none.
constexpr guint s_lookup_ms = 2000;

} // namespace

// One Notify call of the engine while the service pages are asked whose it is.
struct NotifyLookup {
    WorkerNotificationsState* state = nullptr;
    GDBusMethodInvocation* call = nullptr; // the handler's reference, until it is passed on
    EngineNotification notification;
    std::vector<std::string> holders;
    unsigned waiting = 0;
    guint timeout = 0;
    GObjectPtr<GCancellable> asking;
};

struct WorkerNotificationsState {
    GtkPlatform::State* platform = nullptr;
    GObjectPtr<GDBusConnection> bus;
    guint filter = 0;
    guint object = 0;
    std::list<NotifyLookup> lookups;
};

namespace {

void end_lookup(NotifyLookup& lookup)
{
    g_cancellable_cancel(lookup.asking.get());
    if (lookup.timeout)
        g_source_remove(std::exchange(lookup.timeout, 0));
}

// The pages have answered, or the time is up: the notification goes to the service that alone
// holds it, else to the hub itself.
void decide(WorkerNotificationsState& state, NotifyLookup& lookup)
{
    end_lookup(lookup);
    auto& platform = *state.platform;
    std::string label = lookup.holders.size() == 1 ? lookup.holders.front() : platform.main_label();
    auto* call = std::exchange(lookup.call, nullptr);
    auto notification = std::move(lookup.notification);
    state.lookups.remove_if([&](const NotifyLookup& each) { return &each == &lookup; });
    show_engine_notification(platform, label, notification, call);
    g_object_unref(call);
}

// The answer of one page, if the question is still open.
struct PageAnswer {
    NotifyLookup* lookup = nullptr;
    std::string label;
};

void on_page_answer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PageAnswer> answer(static_cast<PageAnswer*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    bool holds = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    if (cancelled)
        return;
    auto& lookup = *answer->lookup;
    if (holds)
        lookup.holders.push_back(answer->label);
    if (--lookup.waiting == 0)
        decide(*lookup.state, lookup);
}

gboolean on_lookup_timeout(gpointer data)
{
    auto& lookup = *static_cast<NotifyLookup*>(data);
    lookup.timeout = 0;
    decide(*lookup.state, lookup);
    return G_SOURCE_REMOVE;
}

void on_engine_notify(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
    GVariant* parameters, GDBusMethodInvocation* call, gpointer data)
{
    auto& state = *static_cast<WorkerNotificationsState*>(data);
    // Only the calls the filter sent here, which come from this process; anyone else on the bus
    // could otherwise show a notification in the hub's name.
    if (g_strcmp0(sender, g_dbus_connection_get_unique_name(bus)) != 0) {
        g_dbus_method_invocation_return_error_literal(
            call, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "only the engine's notifications are taken here");
        return;
    }
    const gchar* title = nullptr;
    const gchar* body = nullptr;
    guint32 replaces_id = 0;
    g_variant_get(
        parameters, "(&su&s&s&s@as@a{sv}i)", nullptr, &replaces_id, nullptr, &title, &body, nullptr, nullptr, nullptr);
    auto& lookup = state.lookups.emplace_back();
    lookup.state = &state;
    lookup.call = call;
    lookup.notification = EngineNotification { title, body, replaces_id };
    lookup.asking = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    for (auto& [label, child] : state.platform->children) {
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "title", "s", title);
        g_variant_dict_insert(&arguments, "body", "s", body);
        ++lookup.waiting;
        webkit_web_view_call_async_javascript_function(child->view.get(), s_holds_script, -1,
            g_variant_dict_end(&arguments), s_world, nullptr, lookup.asking.get(), on_page_answer,
            new PageAnswer { &lookup, label });
    }
    if (lookup.waiting == 0) {
        decide(state, lookup);
        return;
    }
    lookup.timeout = g_timeout_add(s_lookup_ms, on_lookup_timeout, &lookup);
}

const GDBusInterfaceVTable s_object_vtable = { on_engine_notify, nullptr, nullptr, { nullptr } };

// Runs on the bus's own thread, for every message the connection sends and receives.
GDBusMessage* on_bus_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (incoming)
        return message;
    auto* redirected = redirected_engine_notify(message, g_dbus_connection_get_unique_name(bus));
    if (!redirected)
        return message;
    g_object_unref(message);
    return redirected;
}

// The filter and the object, set up once, before the first service page runs.
void take_engine_notifications(GtkPlatform::State& platform)
{
    if (platform.worker_notifications)
        return;
    platform.worker_notifications.reset(new WorkerNotificationsState);
    auto& state = *platform.worker_notifications;
    state.platform = &platform;
    GError* error = nullptr;
    state.bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    g_clear_error(&error);
    // Without a session bus the engine has no way to the desktop either.
    if (!state.bus)
        return;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(s_object_xml, nullptr);
    state.object = g_dbus_connection_register_object(
        state.bus.get(), engine_notify_path, info->interfaces[0], &s_object_vtable, &state, nullptr, &error);
    g_dbus_node_info_unref(info);
    g_clear_error(&error);
    // Without the object the engine's calls are better left to reach the desktop.
    if (state.object)
        state.filter = g_dbus_connection_add_filter(state.bus.get(), on_bus_message, nullptr, nullptr);
}

} // namespace

void end_concern(WorkerNotificationsState* state)
{
    if (state->filter)
        g_dbus_connection_remove_filter(state->bus.get(), state->filter);
    if (state->object)
        g_dbus_connection_unregister_object(state->bus.get(), state->object);
    for (auto& lookup : state->lookups) {
        end_lookup(lookup);
        g_dbus_method_invocation_return_value(lookup.call, g_variant_new("(u)", 0u));
    }
    delete state;
}

GDBusMessage* redirected_engine_notify(GDBusMessage* message, const char* own_name)
{
    // The destination is left open: the engine's proxy sends to the unique name that owns the
    // service's name at the time.
    if (!own_name || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
        || g_strcmp0(g_dbus_message_get_path(message), s_object_path) != 0
        || g_strcmp0(g_dbus_message_get_interface(message), s_interface) != 0
        || g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0)
        return nullptr;
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE(s_notify_type)))
        return nullptr;
    GVariant* hints = g_variant_get_child_value(body, 6);
    GVariant* own = g_variant_lookup_value(hints, own_notification_hint, nullptr);
    g_variant_unref(hints);
    if (own) {
        g_variant_unref(own);
        return nullptr;
    }
    GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
    if (!copy)
        return nullptr;
    g_dbus_message_set_destination(copy, own_name);
    g_dbus_message_set_path(copy, engine_notify_path);
    return copy;
}

void route_worker_notifications(ChildView& child)
{
    take_engine_notifications(*child.state);
    auto* content = webkit_web_view_get_user_content_manager(child.view.get());
    auto* script = webkit_user_script_new(s_route_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

} // namespace corvane::platform::gtk
