// The GTK platform: its making (the shell page's webview, then the main window around it) and
// its teardown, the Platform calls that belong to no single part, and the helpers tests drive
// the event loop and look at webviews with.

#include "platform/gtk/state.h"

#include <chrono>

namespace corvane::platform::gtk {

GtkPlatform::GtkPlatform(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
    // The back pointer can only be set here, once a platform exists: create() runs the build steps
    // on the bare State before this constructor.
    m_state->owner = this;
}

// Order matters. Service webviews go first, then the helpers, then the signal handlers that carry
// the State as data, and only then the window. Destroying the window emits signals, and a handler
// still connected would run against a half-dismantled State.
GtkPlatform::~GtkPlatform()
{
    auto& state = *m_state;
    // Each child is taken down while the map still holds it; the map is emptied only after the
    // loop, so the iteration stays valid.
    for (auto& [label, child] : state.children)
        state.destroy_child(*child);
    state.children.clear();
    // Each concern's own teardown (see state.h), the service webviews' leftovers first.
    state.downloads.reset();
    state.recovery.reset();
    state.worker_notifications.reset();
    state.notifications.reset();
    state.permissions.reset();
    state.file_watches.reset();
    state.timers.reset();
    state.appearance.reset();
    drop_held_calls(state);
    end_memory_watch(state);
    state.close_handler = nullptr;
    state.tray_icon.reset();
    // Matching by data pointer drops each handler connected with this State, whichever signal it
    // serves. Others may hold references to these objects and keep them alive longer than the
    // State.
    if (state.main_view)
        g_signal_handlers_disconnect_by_data(state.main_view.get(), &state);
    if (state.content_manager)
        g_signal_handlers_disconnect_by_data(state.content_manager.get(), &state);
    if (state.main_context)
        g_signal_handlers_disconnect_by_data(state.main_context.get(), &state);
    if (state.window) {
        g_signal_handlers_disconnect_by_data(state.window.get(), &state);
        // GTK keeps its own reference to a toplevel, so dropping ours would not close the window;
        // it has to be destroyed. The check skips that when its destruction is already under way.
        if (!gtk_widget_in_destruction(state.window.get()))
            gtk_widget_destroy(state.window.get());
    }
    state.main_view.reset();
    state.content_manager.reset();
    state.main_context.reset();
    state.window.reset();
}

// A failure returns before any GtkPlatform exists, and the State is then released by its
// unique_ptr alone.
Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(GtkApplication* application, GtkPlatformOptions options)
{
    if (options.window.label.empty())
        return fail("the main window needs a label");
    auto state = std::make_unique<State>(std::move(options));
    state->application = application;
    // Set before the page is loaded below, so that its first calls already find a handler.
    state->on_call = state->options.on_call;
    // Refers to the State's copy, as the parameter has been moved from.
    auto& description = state->options.window;

    if (auto built = build_shell_view(*state); !built)
        return std::unexpected(built.error());
    build_main_window(*state);
    auto* view = state->main_view.get();
    auto* window = state->window.get();

    // An empty page becomes "index.html", so front() below has a character to read. One leading
    // slash is dropped: "/a.html" is loaded as "a.html" under the origin.
    auto page = description.page.empty() ? std::string("index.html") : description.page;
    if (page.front() == '/')
        page.erase(0, 1);
    webkit_web_view_load_uri(view, (std::string(s_app_origin) + page).c_str());

    // Shows the contents but not the window, which a show_all on the window itself would do. A
    // window that starts hidden thus needs only its own show later; its focused flag is not
    // consulted.
    gtk_widget_show_all(state->overlay);
    if (description.visible) {
        gtk_widget_show(window);
        if (description.focused)
            gtk_window_present(GTK_WINDOW(window));
    }
    return std::unique_ptr<GtkPlatform>(new GtkPlatform(std::move(state)));
}

Windows& GtkPlatform::windows() { return m_state->windows; }
Webviews& GtkPlatform::webviews() { return m_state->webviews; }
Tray& GtkPlatform::tray() { return m_state->tray; }
const base::PathResolver& GtkPlatform::paths() const { return m_state->paths; }

Result<> GtkPlatform::remove_service_cache(const std::filesystem::path& data_directory)
{
    return m_state->paths.remove_service_cache(data_directory);
}
std::optional<Icon> GtkPlatform::default_window_icon() const { return m_state->options.default_window_icon; }
bool GtkPlatform::notification_permission_granted() const { return true; }
void GtkPlatform::set_call_handler(CallHandler handler) { m_state->on_call = std::move(handler); }
void GtkPlatform::set_exit_handler(std::function<void(int)> handler) { m_state->on_exit = std::move(handler); }
// Null once the window is gone, so callers have to check before presenting it.
GtkWindow* GtkPlatform::main_window() const
{
    return m_state->window_alive() ? GTK_WINDOW(m_state->window.get()) : nullptr;
}
WebKitWebView* GtkPlatform::main_webview() const { return m_state->main_view.get(); }

// The handler stores the code before the loop is told to quit, so GtkBackend::run finds it when
// the loop returns. Without an application only the handler runs.
void GtkPlatform::request_exit(int code)
{
    if (m_state->on_exit)
        m_state->on_exit(code);
    if (m_state->application)
        g_application_quit(G_APPLICATION(m_state->application));
}

Result<> GtkPlatform::open_url(std::string_view url)
{
    if (!is_opener_scheme(url))
        return fail(
            "refused to open '" + std::string(url) + "': only http, https, mailto and tel addresses are opened");
    GError* error = nullptr;
    // The view is copied into a string because GIO needs a terminated one.
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
        auto message = error_text(error);
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

Result<> GtkPlatform::request_close(std::string_view label)
{
    if (label != m_state->main_label() || !m_state->window_alive())
        return fail("no window labelled '" + std::string(label) + "'");
    gtk_window_close(GTK_WINDOW(m_state->window.get()));
    return {};
}

Result<> GtkPlatform::run_page_script(std::string_view script)
{
    if (!m_state->main_view)
        return fail("the shell page's webview is gone");
    // The length is passed because a view need not end in a null byte. With no callback, success
    // means only that the script was handed over: an exception in it goes unnoticed.
    webkit_web_view_evaluate_javascript(m_state->main_view.get(), script.data(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<> GtkPlatform::run_service_script(std::string_view label, std::string_view script)
{
    auto found = m_state->children.find(label);
    // An entry may be present without a view, which is answered like an unknown label.
    if (found == m_state->children.end() || !found->second->view)
        return fail("no service webview labelled '" + std::string(label) + "'");
    webkit_web_view_evaluate_javascript(found->second->view.get(), script.data(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<> init_toolkit()
{
    // The checking variant reports a missing display to the caller, where plain gtk_init would end
    // the process.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("failed to open the display");
    return {};
}

// The condition is tested before the deadline, so one that already holds answers true even with a
// limit of zero. The limit can be overrun by a tick: with 50 ms and an idle loop, wake-ups come at
// about 20, 40 and 60 ms, and the last one gives up.
bool run_events_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wake up now and then even when nothing happens, so that the limit is kept.
        guint tick = g_timeout_add(
            20, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // When another event woke the loop, the tick is still pending and would pile up with each
        // round. When it has fired, its id is gone and the lookup answers null.
        if (auto* source = g_main_context_find_source_by_id(nullptr, tick))
            g_source_destroy(source);
    }
    return true;
}

// Never blocks, but returns only when no source is ready, so one that is always ready would hold
// it here.
void run_pending_events()
{
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

std::optional<GtkPlatform::WebviewState> GtkPlatform::inspect(std::string_view label) const
{
    GtkWidget* widget = nullptr;
    WebviewState seen;
    if (label == m_state->main_label() && m_state->main_view) {
        widget = GTK_WIDGET(m_state->main_view.get());
    } else if (auto found = m_state->children.find(label); found != m_state->children.end()) {
        widget = GTK_WIDGET(found->second->view.get());
        seen.position = found->second->position;
        seen.size = found->second->size;
    } else {
        return std::nullopt;
    }
    // This is the widget's own flag: a view inside a hidden window still counts as visible.
    seen.visible = gtk_widget_get_visible(widget);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    seen.uri = uri ? uri : "";
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    seen.allocated_width = allocation.width;
    seen.allocated_height = allocation.height;
    // Gives the view's origin relative to the overlay, comparable with the position a service
    // webview was set to.
    if (m_state->overlay)
        gtk_widget_translate_coordinates(widget, m_state->overlay, 0, 0, &seen.allocated_x, &seen.allocated_y);
    auto* view = WEBKIT_WEB_VIEW(widget);
    seen.loading = webkit_web_view_is_loading(view);
    seen.zoom = webkit_web_view_get_zoom_level(view);
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
    seen.user_agent = agent ? agent : "";
    // Spell checking belongs to the context, so views that share one report the same values.
    auto* context = webkit_web_view_get_context(view);
    seen.spell_checking = webkit_web_context_get_spell_checking_enabled(context);
    // The list ends with a null entry and belongs to the context, so its strings are copied.
    if (const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context))
        for (; *languages; ++languages)
            seen.spelling_languages.emplace_back(*languages);
    return seen;
}

} // namespace corvane::platform::gtk
