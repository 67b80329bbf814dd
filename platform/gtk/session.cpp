// The session's lock and power state, asked of the desktop's services over D-Bus when the hub
// wants to know (before background work, every few minutes at most): the screen saver and
// logind for the lock, UPower's display device for the battery. A service that is not there
// leaves its part at the default; each call waits a quarter of a second at most and starts no
// service that is not running.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

namespace {

constexpr int s_call_timeout_ms = 250;
// UPower's device states that mean the battery is being drawn on.
constexpr guint32 s_discharging = 2;
constexpr guint32 s_pending_discharge = 6;

// Calls a method and answers its reply, or none when anything went wrong.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
    GVariant* parameters, const GVariantType* reply_type)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, reply_type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, s_call_timeout_ms, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

GDBusConnection* bus(GBusType type)
{
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(type, nullptr, &error);
    g_clear_error(&error);
    return connection;
}

bool screen_saver_active(GDBusConnection* session)
{
    GVariant* reply = call(session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "GetActive", nullptr, G_VARIANT_TYPE("(b)"));
    if (!reply)
        return false;
    gboolean active = FALSE;
    g_variant_get(reply, "(b)", &active);
    g_variant_unref(reply);
    return active;
}

bool session_locked(GDBusConnection* system)
{
    GVariant* reply = call(system, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"),
        G_VARIANT_TYPE("(v)"));
    if (!reply)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool locked = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value)
        g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

void read_battery(GDBusConnection* system, SessionState& state)
{
    GVariant* reply = call(system, "org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice",
        "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", "org.freedesktop.UPower.Device"),
        G_VARIANT_TYPE("(a{sv})"));
    if (!reply)
        return;
    GVariant* properties = g_variant_get_child_value(reply, 0);
    gboolean present = FALSE;
    guint32 device_state = 0;
    gdouble percent = 0;
    bool has_percent = g_variant_lookup(properties, "Percentage", "d", &percent);
    if (g_variant_lookup(properties, "IsPresent", "b", &present) && present) {
        if (g_variant_lookup(properties, "State", "u", &device_state))
            state.on_battery = device_state == s_discharging || device_state == s_pending_discharge;
        if (has_percent)
            state.battery_percent = percent;
    }
    g_variant_unref(properties);
    g_variant_unref(reply);
}

} // namespace

SessionState GtkPlatform::session_state()
{
    SessionState state;
    if (GDBusConnection* session = bus(G_BUS_TYPE_SESSION)) {
        state.locked = screen_saver_active(session);
        g_object_unref(session);
    }
    if (GDBusConnection* system = bus(G_BUS_TYPE_SYSTEM)) {
        state.locked = state.locked || session_locked(system);
        read_battery(system, state);
        g_object_unref(system);
    }
    return state;
}

} // namespace corvane::platform::gtk
