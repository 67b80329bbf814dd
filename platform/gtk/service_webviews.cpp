// Service webviews: each service's webview with its own web context and website data, laid
// over the shell page; its navigation policy (every address through the service's check, links
// that ask for a new window to the user's browser), its title watch, and the Webviews side of
// the seam. Its popups, downloads and process end have files of their own.

#include "platform/gtk/state.h"

#include <chrono>
#include <type_traits>
#include <variant>

namespace corvane::platform::gtk {

namespace {

// A page that keeps sending its main frame to a refused document is put back this many times;
// after that it stays on the blank document it chose, rather than being reloaded for ever.
constexpr unsigned s_restore_limit = 3;
// How long a page is given to say whether it may close; one that does not answer is kept.
constexpr std::chrono::milliseconds s_close_answer_limit { 3000 };

bool child_allows(const ChildView& child, const char* uri)
{
    return uri && child.navigation_check && child.navigation_check(uri);
}

} // namespace

gboolean decide_service_policy(GtkPlatform::State& state, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
    const std::function<bool(const char* uri)>& allows)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // The first point where the engine says which frame a document is for. A data: or blob:
        // document, let through below for frames, never replaces the page itself: refused before
        // it commits, it leaves the page as it was.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || allows(uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A new window of a service opens in the user's browser; the page stays where it is.
        if (has_scheme(uri, { "http", "https" }))
            (void)state.owner->open_url(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The engine does not say which frame a navigation is for. Documents the engine makes
    // itself (blank and srcdoc frames, data and blob documents) never leave the machine and
    // are what web apps build their frames from, so they pass; every address the network
    // would be asked for goes through the service's check. The main frame is held to the
    // check later: at the response, and for blank documents, which have none, at the commit.
    if (has_scheme(uri, { "about", "data", "blob" })) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (allows(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

namespace {

gboolean on_child_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    return decide_service_policy(
        *child.state, decision, type, [&child](const char* uri) { return child_allows(child, uri); });
}

void on_child_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (child_allows(child, uri))
        child.last_allowed_uri = uri;
}

// An about: document (blank, srcdoc or an error page) commits in the main frame without a
// response, in the same step as its start, so nothing before this point can refuse it. The page
// it replaced goes back on: by a step back in history when that is where it was, which the
// engine usually answers from its back-forward cache with the very same document, still alive;
// otherwise (it was replaced in history, or had not finished loading) by loading its address.
void on_child_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // A new document: whatever the user typed into the old one is not in this one.
    forget_typed_input(child);
    if (child_allows(child, webkit_web_view_get_uri(view))) {
        // A commit that this code did not ask for starts a new count.
        if (!child.restoring)
            child.restores_in_a_row = 0;
        child.restoring = false;
        return;
    }
    child.restoring = false;
    if (child.last_allowed_uri.empty() || child.restores_in_a_row >= s_restore_limit)
        return;
    ++child.restores_in_a_row;
    child.restoring = true;
    auto* history = webkit_web_view_get_back_forward_list(view);
    for (auto* item :
        { webkit_back_forward_list_get_back_item(history), webkit_back_forward_list_get_forward_item(history) }) {
        if (item && child.last_allowed_uri == webkit_back_forward_list_item_get_uri(item)) {
            webkit_web_view_go_to_back_forward_list_item(view, item);
            return;
        }
    }
    webkit_web_view_load_uri(view, child.last_allowed_uri.c_str());
}

void on_child_title_changed(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (!child.state->on_webview_event)
        return;
    const char* title = webkit_web_view_get_title(view);
    // Copied first: the handler may close this very webview.
    auto handler = child.state->on_webview_event;
    std::string label = child.label;
    handler(label, TitleChanged { title ? title : "" });
}

// The page let itself be closed (try_close). A page that closes itself by script outside such a
// question is left open: the hub decides when a service goes.
void on_child_close(WebKitWebView*, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (child.asking_to_close && !child.close_answer)
        child.close_answer = CloseOutcome::closed;
}

// The page asks to stay (its "beforeunload" handler objected) while the hub asks whether it may
// close: the answer is "stay", without asking the user, and the page is kept. The question a
// page asks as the user leaves it by a link gets the engine's own dialog.
gboolean on_child_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
        || !child.asking_to_close)
        return FALSE;
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    if (!child.close_answer)
        child.close_answer = CloseOutcome::kept;
    return TRUE;
}

} // namespace

void GtkPlatform::State::destroy_child(ChildView& child)
{
    drop_permissions(*this, child.label);
    drop_notifications(*this, child.label);
    close_popups(child);
    // A running download may keep the context alive after this; it must not call back here.
    if (child.context)
        g_signal_handlers_disconnect_by_data(child.context.get(), &child);
    if (child.view) {
        disconnect_find(child);
        disconnect_activity(child);
        g_signal_handlers_disconnect_by_data(child.view.get(), &child);
        gtk_widget_destroy(GTK_WIDGET(child.view.get()));
    }
    // Drop the webview first, then its context and data manager: with the last reference to
    // each gone, WebKit ends the service's web and network processes.
    child.view.reset();
    child.context.reset();
    child.data_manager.reset();
}

bool GtkWebviews::exists(std::string_view label) const { return static_cast<bool>(find_widget(label)); }

std::vector<std::string> GtkWebviews::labels() const
{
    std::vector<std::string> labels;
    if (m_state.main_view)
        labels.push_back(m_state.main_label());
    for (const auto& [label, child] : m_state.children)
        labels.push_back(label);
    return labels;
}

Result<GtkWidget*> GtkWebviews::find_widget(std::string_view label) const
{
    if (label == m_state.main_label() && m_state.main_view)
        return GTK_WIDGET(m_state.main_view.get());
    auto child = find_child(label);
    if (!child)
        return std::unexpected(child.error());
    return GTK_WIDGET((*child)->view.get());
}

Result<ChildView*> GtkWebviews::find_child(std::string_view label) const
{
    auto found = m_state.children.find(label);
    if (found == m_state.children.end())
        return fail("no webview labelled '" + std::string(label) + "'");
    return found->second.get();
}

Result<> GtkWebviews::add_child(const ChildWebview& settings)
{
    if (settings.label.empty())
        return fail("a webview needs a label");
    if (exists(settings.label))
        return fail("a webview labelled '" + settings.label + "' already exists");
    if (settings.parent != m_state.main_label() || !m_state.window_alive() || !m_state.layer)
        return fail("no window labelled '" + settings.parent + "'");
    if (settings.data_directory.empty() || !settings.data_directory.is_absolute())
        return fail("the data directory of '" + settings.label + "' must be an absolute path");

    auto child = std::make_unique<ChildView>();
    child->state = &m_state;
    child->label = settings.label;
    child->navigation_check = settings.navigation_check;
    child->popup_navigation_check = settings.popup_navigation_check;
    child->position = settings.position;
    child->size = settings.size;
    child->start_url = settings.url;
    child->notifications = settings.preferences.notifications;

    // The service's web data lives in its own data directory. The store identifier has no
    // role here: the directory alone selects the store. The cache is disposable and goes to
    // the cache home, named after the data directory.
    auto data_dir = settings.data_directory.string();
    std::string cache_dir = data_dir + "/cache";
    if (auto cache = m_state.paths.service_cache_dir(settings.data_directory))
        cache_dir = cache->string();
    child->data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
            data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)));
    // Without persistent storage the cookie jar lives in memory only and every login is lost
    // on hibernation and restart.
    auto cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(child->data_manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // A memory cap is given to the context when it is made: past it, the engine ends the web
    // process and reports WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT. The usage is polled every
    // few seconds rather than the engine's default half minute, so that a runaway page is
    // stopped before it takes the rest of the machine with it.
    child->memory_limit_mib = settings.preferences.memory_limit_mib;
    WebKitMemoryPressureSettings* memory = nullptr;
    if (child->memory_limit_mib > 0) {
        memory = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(memory, child->memory_limit_mib);
        webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
        webkit_memory_pressure_settings_set_poll_interval(memory, 2.0);
    }
    child->context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
        "website-data-manager", child->data_manager.get(), "memory-pressure-settings", memory, nullptr)));
    if (memory)
        webkit_memory_pressure_settings_free(memory);
    webkit_web_context_set_sandbox_enabled(child->context.get(), TRUE);
    remember_notification_decision(*child);

    child->view = GObjectPtr<WebKitWebView>::sink(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", child->context.get(), nullptr)));
    if (!child->view)
        return fail("failed to create the webview of '" + settings.label + "'");
    apply_rendering_policy(child->view.get());
    g_signal_connect(child->view.get(), "decide-policy", G_CALLBACK(on_child_decide_policy), child.get());
    g_signal_connect(child->view.get(), "notify::uri", G_CALLBACK(on_child_uri_changed), child.get());
    g_signal_connect(child->view.get(), "load-changed", G_CALLBACK(on_child_load_changed), child.get());
    g_signal_connect(child->view.get(), "notify::title", G_CALLBACK(on_child_title_changed), child.get());
    g_signal_connect(child->view.get(), "close", G_CALLBACK(on_child_close), child.get());
    // Before the page dialogs' own handler: the question of a close the hub asked for is answered
    // here, every other dialog there.
    g_signal_connect(child->view.get(), "script-dialog", G_CALLBACK(on_child_script_dialog), child.get());
    connect_activity(*child);
    connect_keys(*child);
    connect_page_dialogs(child->view.get());
    connect_find(*child);
    connect_context_menu(*child);
    set_zoom(*child, settings.preferences.zoom);
    set_user_agent(*child, settings.preferences.user_agent);
    set_proxy(*child, settings.preferences.proxy);
    watch_popups(*child);
    watch_downloads(*child);
    watch_service_process(*child);
    connect_permissions(*child);
    connect_notifications(*child, child->view.get());
    route_worker_notifications(*child);

    auto rect = to_pixels(child->position, child->size);
    auto* widget = GTK_WIDGET(child->view.get());
    gtk_widget_set_size_request(widget, rect.width, rect.height);
    gtk_fixed_put(GTK_FIXED(m_state.layer), widget, rect.x, rect.y);
    gtk_widget_show(widget);
    webkit_web_view_load_uri(child->view.get(), settings.url.c_str());

    m_state.children.emplace(settings.label, std::move(child));
    return {};
}

Result<> GtkWebviews::set_position(std::string_view label, LogicalPosition position)
{
    auto child = find_child(label);
    if (!child)
        return std::unexpected(child.error());
    (*child)->position = position;
    auto rect = to_pixels((*child)->position, (*child)->size);
    gtk_fixed_move(GTK_FIXED(m_state.layer), GTK_WIDGET((*child)->view.get()), rect.x, rect.y);
    gtk_widget_set_size_request(GTK_WIDGET((*child)->view.get()), rect.width, rect.height);
    return {};
}

Result<> GtkWebviews::set_size(std::string_view label, LogicalSize size)
{
    auto child = find_child(label);
    if (!child)
        return std::unexpected(child.error());
    (*child)->size = size;
    auto rect = to_pixels((*child)->position, (*child)->size);
    gtk_widget_set_size_request(GTK_WIDGET((*child)->view.get()), rect.width, rect.height);
    return {};
}

Result<> GtkWebviews::show(std::string_view label)
{
    auto widget = find_widget(label);
    if (!widget)
        return std::unexpected(widget.error());
    gtk_widget_show(*widget);
    return {};
}

Result<> GtkWebviews::hide(std::string_view label)
{
    auto widget = find_widget(label);
    if (!widget)
        return std::unexpected(widget.error());
    gtk_widget_hide(*widget);
    return {};
}

Result<> GtkWebviews::focus(std::string_view label)
{
    auto widget = find_widget(label);
    if (!widget)
        return std::unexpected(widget.error());
    gtk_widget_grab_focus(*widget);
    return {};
}

Result<> GtkWebviews::close(std::string_view label)
{
    if (label == m_state.main_label() && m_state.main_view)
        return fail("the shell page's webview '" + std::string(label) + "' lives as long as its window");
    auto found = m_state.children.find(label);
    if (found == m_state.children.end())
        return fail("no webview labelled '" + std::string(label) + "'");
    auto child = std::move(found->second);
    m_state.children.erase(found);
    m_state.destroy_child(*child);
    return {};
}

Result<CloseOutcome> GtkWebviews::try_close(std::string_view label)
{
    if (label == m_state.main_label() && m_state.main_view)
        return fail("the shell page's webview '" + std::string(label) + "' lives as long as its window");
    auto found = find_child(label);
    if (!found)
        return std::unexpected(found.error());
    ChildView* asked = *found;
    std::string name(label);
    // Whether the webview is still the one asked: its page may end, and its webview be closed,
    // while the question is open.
    auto still_there = [&] {
        auto it = m_state.children.find(name);
        return it != m_state.children.end() && it->second.get() == asked;
    };
    asked->asking_to_close = true;
    asked->close_answer.reset();
    // The shell page's calls wait meanwhile: one of them could show this very service.
    hold_calls(m_state);
    webkit_web_view_try_close(asked->view.get());
    run_events_until([&] { return !still_there() || asked->close_answer.has_value(); }, s_close_answer_limit);
    release_calls(m_state);
    if (!still_there())
        return CloseOutcome::closed;
    asked->asking_to_close = false;
    auto answer = asked->close_answer.value_or(CloseOutcome::kept);
    asked->close_answer.reset();
    if (answer == CloseOutcome::kept)
        return CloseOutcome::kept;
    if (auto closed = close(label); !closed)
        return std::unexpected(closed.error());
    return CloseOutcome::closed;
}

Result<> GtkWebviews::act(std::string_view label, const PageAction& action)
{
    if (label == m_state.main_label() && m_state.main_view)
        return fail("the shell page's webview '" + std::string(label) + "' takes no page actions");
    auto found = find_child(label);
    if (!found)
        return std::unexpected(found.error());
    auto& child = **found;
    auto* view = child.view.get();
    std::visit(
        [&](const auto& what) {
            using Kind = std::remove_cvref_t<decltype(what)>;
            if constexpr (std::is_same_v<Kind, Reload>)
                webkit_web_view_reload(view);
            else if constexpr (std::is_same_v<Kind, GoBack>)
                webkit_web_view_go_back(view);
            else if constexpr (std::is_same_v<Kind, GoForward>)
                webkit_web_view_go_forward(view);
            else if constexpr (std::is_same_v<Kind, SetZoom>)
                set_zoom(child, what.zoom);
            else if constexpr (std::is_same_v<Kind, SetUserAgent>)
                set_user_agent(child, what.user_agent);
            else if constexpr (std::is_same_v<Kind, Find>)
                find_in_page(child, what);
            else if constexpr (std::is_same_v<Kind, SetProxy>)
                set_proxy(child, what.proxy);
        },
        action);
    return {};
}

void GtkWebviews::set_event_handler(WebviewEventHandler handler) { m_state.on_webview_event = std::move(handler); }

} // namespace corvane::platform::gtk
