// The launcher badge: the count a dock or panel shows on the application's launcher, sent as
// the launcher-entry signal on the session bus.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

Result<> GtkWindows::set_badge(std::string_view label, std::optional<std::int64_t> count)
{
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    // The launcher-entry signal is what docks and panels on the Linux desktop read badges
    // from; it names the application by its desktop entry.
    GDBusConnection* connection
        = m_state.application ? g_application_get_dbus_connection(G_APPLICATION(m_state.application)) : nullptr;
    GObjectPtr<GDBusConnection> own_connection;
    if (!connection) {
        GError* error = nullptr;
        own_connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!own_connection) {
            auto message = "no session bus: " + error_text(error);
            g_clear_error(&error);
            return fail(message);
        }
        connection = own_connection.get();
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    auto app_uri = "application://" + m_state.options.identifier + ".desktop";
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection, nullptr, "/app/corvane/Corvane/LauncherEntry",
            "com.canonical.Unity.LauncherEntry", "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
            &error)) {
        auto message = error_text(error);
        g_clear_error(&error);
        return fail(message);
    }
    g_dbus_connection_flush(connection, nullptr, nullptr, nullptr);
    return {};
}

} // namespace corvane::platform::gtk
