// The backend's shared small pieces: address checks, pixel rounding, icons, error texts and
// the rendering policy.

#include "platform/gtk/gtk_util.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace corvane::platform::gtk {

bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with(s_app_origin); }

bool is_opener_scheme(std::string_view uri)
{
    for (std::string_view scheme : { "http:", "https:", "mailto:", "tel:" }) {
        if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0)
            return true;
    }
    return false;
}

bool has_scheme(const char* uri, std::initializer_list<const char*> schemes)
{
    if (!uri)
        return false;
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    if (!scheme)
        return false;
    for (const char* wanted : schemes) {
        if (g_ascii_strcasecmp(scheme, wanted) == 0)
            return true;
    }
    return false;
}

PixelRect to_pixels(LogicalPosition position, LogicalSize size)
{
    auto round = [](double value) { return static_cast<int>(std::lround(std::isfinite(value) ? value : 0.0)); };
    int left = round(position.x);
    int top = round(position.y);
    int right = round(position.x + size.width);
    int bottom = round(position.y + size.height);
    return { left, top, std::max(1, right - left), std::max(1, bottom - top) };
}

GObjectPtr<GdkPixbuf> pixbuf_from_icon(const Icon& icon)
{
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t { icon.width } * icon.height * 4)
        return {};
    auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return GObjectPtr<GdkPixbuf>::adopt(pixbuf);
}

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

namespace {

// Without a GPU, WebKit's accelerated compositing runs in a software GL renderer: each
// composited webview then costs about 30 MiB more, and GTK 3 draws the GL output of a
// webview on the overlay layer as a blank window under X servers without GL acceleration.
// Machines with a render node keep WebKit's default.
bool has_render_node()
{
    static const bool found = [] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
            if (entry.path().filename().string().starts_with("renderD"))
                return true;
        }
        return false;
    }();
    return found;
}

} // namespace

void apply_rendering_policy(WebKitWebView* view)
{
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace corvane::platform::gtk
