// The main window: the Windows side of the seam (show, hide, focus, the close request) and
// the window's making, with the shell page's webview filling it and the layer the service
// webviews lie on. The launcher badge, also a Windows call, is in launcher_badge.cpp.

#include "platform/gtk/state.h"

#include <cmath>

namespace corvane::platform::gtk {

namespace {

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    if (!state.close_handler)
        return FALSE;
    CloseRequest request;
    state.close_handler(request);
    return request.prevented() ? TRUE : FALSE;
}

} // namespace

void build_main_window(GtkPlatform::State& state)
{
    const auto& description = state.options.window;
    GtkWidget* window
        = state.application ? gtk_application_window_new(state.application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state.window = GObjectPtr<GtkWidget>::ref(window);
    gtk_window_set_title(GTK_WINDOW(window), description.title.c_str());
    auto width = static_cast<int>(std::lround(description.inner_size.width));
    auto height = static_cast<int>(std::lround(description.inner_size.height));
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), description.resizable);
    if (description.centered)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (state.options.default_window_icon) {
        if (auto icon = pixbuf_from_icon(*state.options.default_window_icon))
            gtk_window_set_icon(GTK_WINDOW(window), icon.get());
    }

    // The shell page fills the window; the service webviews lie on a fixed layer above it.
    // The layer lets input through wherever it has no child, or the page would get no clicks.
    state.overlay = gtk_overlay_new();
    // The minimum inner size is the content's minimum: GTK then keeps the window at least this big.
    gtk_widget_set_size_request(state.overlay, static_cast<int>(std::lround(description.min_inner_size.width)),
        static_cast<int>(std::lround(description.min_inner_size.height)));
    gtk_container_add(GTK_CONTAINER(state.overlay), GTK_WIDGET(state.main_view.get()));
    state.layer = gtk_fixed_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(state.overlay), state.layer);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(state.overlay), state.layer, TRUE);
    gtk_container_add(GTK_CONTAINER(window), state.overlay);
}

Result<GtkWindow*> GtkWindows::find(std::string_view label) const
{
    if (label != m_state.main_label() || !m_state.window_alive())
        return fail("no window labelled '" + std::string(label) + "'");
    return GTK_WINDOW(m_state.window.get());
}

bool GtkWindows::exists(std::string_view label) const { return static_cast<bool>(find(label)); }

Result<bool> GtkWindows::is_visible(std::string_view label) const
{
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(*window)));
}

Result<> GtkWindows::show(std::string_view label)
{
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    gtk_widget_show(GTK_WIDGET(*window));
    return {};
}

Result<> GtkWindows::hide(std::string_view label)
{
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    gtk_widget_hide(GTK_WIDGET(*window));
    return {};
}

Result<> GtkWindows::focus(std::string_view label)
{
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    if (!gtk_widget_get_visible(GTK_WIDGET(*window)))
        return fail("the window '" + std::string(label) + "' is hidden");
    gtk_window_present(*window);
    return {};
}

Result<> GtkWindows::set_close_handler(std::string_view label, CloseHandler handler)
{
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    m_state.close_handler = std::move(handler);
    if (!m_state.close_signal)
        m_state.close_signal = g_signal_connect(*window, "delete-event", G_CALLBACK(on_delete_event), &m_state);
    return {};
}

} // namespace corvane::platform::gtk
