// Light and dark. The desktop's preference comes from the settings portal
// (org.freedesktop.appearance color-scheme, read at start and followed through SettingChanged),
// else from the toolkit's theme as the desktop set it (a dark variant asked for, or a theme whose
// name ends in "-dark"). The look is applied through GtkSettings: the hub's own widgets follow
// it, and WebKit tells every page of every webview (`prefers-color-scheme`) as soon as it
// changes: it reports dark while gtk-application-prefer-dark-theme is on or the theme's name
// ends in "-dark", so a light look under a dark theme switches to the theme's light variant.

#include "platform/gtk/state.h"

#include <algorithm>
#include <cctype>

namespace corvane::platform::gtk {

namespace {

constexpr char s_portal_name[] = "org.freedesktop.portal.Desktop";
constexpr char s_portal_path[] = "/org/freedesktop/portal/desktop";
constexpr char s_settings_interface[] = "org.freedesktop.portal.Settings";
constexpr char s_appearance[] = "org.freedesktop.appearance";
constexpr char s_color_scheme[] = "color-scheme";
constexpr char s_dark_suffix[] = "-dark";
// The portal's values: 0 no preference, 1 dark, 2 light.
constexpr guint32 s_portal_dark = 1;
constexpr guint32 s_portal_light = 2;

bool names_dark_variant(const std::string& theme)
{
    constexpr std::size_t length = sizeof(s_dark_suffix) - 1;
    if (theme.size() <= length)
        return false;
    return std::equal(theme.end() - length, theme.end(), s_dark_suffix,
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string theme_name(GtkSettings* settings)
{
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

} // namespace

struct AppearanceState {
    GtkPlatform::State* platform = nullptr;
    GObjectPtr<GtkSettings> settings;
    ColorSchemeHandler on_change;
    GObjectPtr<GDBusConnection> bus;
    GObjectPtr<GCancellable> cancellable;
    guint portal_signal = 0;
    // What the portal said; none before it answered, without a portal, or when it states none.
    ColorScheme portal = ColorScheme::none;
    // The toolkit's settings as the desktop gave them, before the hub wrote its own.
    bool prefer_dark_given = false;
    std::string desktop_theme;
    // The theme name the hub wrote last; empty when it wrote none.
    std::string written_theme;
    gulong theme_signal = 0;
    bool dark = false;
    ColorScheme reported = ColorScheme::none;

    ColorScheme desktop() const
    {
        if (portal != ColorScheme::none)
            return portal;
        return prefer_dark_given || names_dark_variant(desktop_theme) ? ColorScheme::dark : ColorScheme::none;
    }

    void draw(bool use_dark)
    {
        dark = use_dark;
        if (!settings)
            return;
        g_object_set(settings.get(), "gtk-application-prefer-dark-theme", use_dark ? TRUE : FALSE, nullptr);
        std::string wanted = desktop_theme;
        if (!use_dark && names_dark_variant(desktop_theme))
            wanted.resize(desktop_theme.size() - (sizeof(s_dark_suffix) - 1));
        if (!wanted.empty() && wanted != theme_name(settings.get())) {
            written_theme = wanted;
            g_object_set(settings.get(), "gtk-theme-name", wanted.c_str(), nullptr);
        }
    }

    void report()
    {
        auto now = desktop();
        if (now == reported)
            return;
        reported = now;
        if (on_change) {
            auto handler = on_change;
            handler(now);
        }
    }
};

void end_concern(AppearanceState* appearance)
{
    if (appearance->cancellable)
        g_cancellable_cancel(appearance->cancellable.get());
    if (appearance->portal_signal)
        g_dbus_connection_signal_unsubscribe(appearance->bus.get(), appearance->portal_signal);
    if (appearance->theme_signal)
        g_signal_handler_disconnect(appearance->settings.get(), appearance->theme_signal);
    delete appearance;
}

namespace {

// The portal's value, however many variants wrap it (Read wraps it once more than ReadOne).
void take_portal_value(AppearanceState& appearance, GVariant* value)
{
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    ColorScheme scheme = ColorScheme::none;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        guint32 number = g_variant_get_uint32(inner);
        scheme = number == s_portal_dark ? ColorScheme::dark
            : number == s_portal_light   ? ColorScheme::light
                                         : ColorScheme::none;
    }
    g_variant_unref(inner);
    appearance.portal = scheme;
    appearance.report();
}

void on_setting_changed(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_strcmp0(name_space, s_appearance) == 0 && g_strcmp0(key, s_color_scheme) == 0)
        take_portal_value(*static_cast<AppearanceState*>(data), value);
    g_variant_unref(value);
}

void read_portal(AppearanceState& appearance, const char* method);

void on_portal_read(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cancelled: the platform, and with it `data`, is gone.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto& appearance = *static_cast<AppearanceState*>(data);
    if (!reply) {
        // A portal from before ReadOne has Read alone; any other failure (no portal, no such
        // setting) leaves the toolkit's theme to decide.
        bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_error_free(error);
        if (older)
            read_portal(appearance, "Read");
        return;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    take_portal_value(appearance, value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void read_portal(AppearanceState& appearance, const char* method)
{
    g_dbus_connection_call(appearance.bus.get(), s_portal_name, s_portal_path, s_settings_interface, method,
        g_variant_new("(ss)", s_appearance, s_color_scheme), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
        appearance.cancellable.get(), on_portal_read, &appearance);
}

// The desktop changed the theme (a settings daemon does); a change the hub made itself is not one.
void on_theme_changed(GtkSettings* settings, GParamSpec*, gpointer data)
{
    auto& appearance = *static_cast<AppearanceState*>(data);
    auto name = theme_name(settings);
    if (!appearance.written_theme.empty() && name == appearance.written_theme)
        return;
    appearance.written_theme.clear();
    appearance.desktop_theme = name;
    appearance.draw(appearance.dark);
    appearance.report();
}

// Made on first use, before the hub writes any setting, so that what the desktop gave is read
// first; the portal is asked from then on.
AppearanceState& appearance_of(GtkPlatform::State& state)
{
    if (state.appearance)
        return *state.appearance;
    state.appearance.reset(new AppearanceState());
    auto& appearance = *state.appearance;
    appearance.platform = &state;
    appearance.settings = GObjectPtr<GtkSettings>::ref(gtk_settings_get_default());
    if (appearance.settings) {
        gboolean prefer_dark = FALSE;
        g_object_get(appearance.settings.get(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
        appearance.prefer_dark_given = prefer_dark;
        appearance.desktop_theme = theme_name(appearance.settings.get());
        appearance.theme_signal = g_signal_connect(
            appearance.settings.get(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), &appearance);
    }
    appearance.reported = appearance.desktop();

    GError* error = nullptr;
    appearance.bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    g_clear_error(&error);
    if (appearance.bus) {
        appearance.cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        appearance.portal_signal = g_dbus_connection_signal_subscribe(appearance.bus.get(), s_portal_name,
            s_settings_interface, "SettingChanged", s_portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            on_setting_changed, &appearance, nullptr);
        read_portal(appearance, "ReadOne");
    }
    return appearance;
}

} // namespace

ColorScheme GtkPlatform::desktop_color_scheme() { return appearance_of(*m_state).desktop(); }

void GtkPlatform::watch_color_scheme(ColorSchemeHandler handler)
{
    appearance_of(*m_state).on_change = std::move(handler);
}

void GtkPlatform::use_dark_scheme(bool dark) { appearance_of(*m_state).draw(dark); }

bool GtkPlatform::dark_scheme_in_use() const { return m_state->appearance && m_state->appearance->dark; }

} // namespace corvane::platform::gtk
