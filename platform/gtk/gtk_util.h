#pragma once

// Small pieces that more than one part of the GTK backend uses: the app origin's addresses,
// scheme checks on addresses, placing logical rectangles on whole pixels, icons as pixbufs,
// GError texts and the rendering policy every webview gets. Private to the backend.

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::platform::gtk {

// The shell page is served on its own scheme, from one host: the app origin.
inline constexpr std::string_view s_app_scheme = "corvane";
inline constexpr std::string_view s_app_origin = "corvane://app/";

bool is_app_uri(const char* uri);
// Whether the opener (the user's browser, mail or phone program) takes this address.
bool is_opener_scheme(std::string_view uri);
bool has_scheme(const char* uri, std::initializer_list<const char*> schemes);

// Logical rectangles are doubles; GTK places widgets on whole logical pixels. Rounding the
// edges (rather than the size) keeps neighbouring rectangles from overlapping or leaving gaps.
struct PixelRect {
    int x, y, width, height;
};

PixelRect to_pixels(LogicalPosition position, LogicalSize size);

// None when the icon's pixels do not match its size.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const Icon& icon);

std::string error_text(GError* error);

void apply_rendering_policy(WebKitWebView* view);

} // namespace corvane::platform::gtk
