#include "platform/gtk/gtk_platform.h"

#include "platform/gtk/bridge_shim.h"
#include "platform/gtk/gobject_ptr.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace corvane::platform::gtk {

namespace {

constexpr std::string_view s_app_scheme = "corvane";
constexpr std::string_view s_app_origin = "corvane://app/";
constexpr const char* s_bridge_channel = "corvane";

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

// Logical rectangles are doubles; GTK places widgets on whole logical pixels. Rounding the
// edges (rather than the size) keeps neighbouring rectangles from overlapping or leaving gaps.
struct PixelRect {
    int x, y, width, height;
};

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

struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers {};
};

// "CmdOrCtrl+Q" style: modifiers and one key joined by "+". Command has no separate key
// here, so every Command form means Control.
Result<Accelerator> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto plus = rest.find('+');
        auto part = std::string(rest.substr(0, plus));
        rest = plus == std::string_view::npos ? std::string_view {} : rest.substr(plus + 1);
        auto lower = std::string(part);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
        if (plus != std::string_view::npos) {
            if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control"
                || lower == "cmd" || lower == "command")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_CONTROL_MASK);
            else if (lower == "shift")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_SHIFT_MASK);
            else if (lower == "alt" || lower == "option")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_MOD1_MASK);
            else if (lower == "super" || lower == "meta")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_SUPER_MASK);
            else
                return fail("invalid accelerator '" + std::string(text) + "'");
            continue;
        }
        accelerator.key = gdk_keyval_from_name(lower.size() == 1 ? lower.c_str() : part.c_str());
        if (accelerator.key == GDK_KEY_VoidSymbol || accelerator.key == 0)
            return fail("invalid accelerator '" + std::string(text) + "'");
    }
    if (accelerator.key == 0)
        return fail("invalid accelerator '" + std::string(text) + "'");
    return accelerator;
}

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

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

void apply_rendering_policy(WebKitWebView* view)
{
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace

// One service webview with everything that exists only for it: its own website data manager
// and web context, so that its cookies and storage stay apart from every other service and
// closing it ends its web and network processes.
struct ChildView {
    GtkPlatform::State* state = nullptr;
    std::string label;
    NavigationCheck navigation_check;
    LogicalPosition position;
    LogicalSize size;
    // The page's last address that the check admits, where a refused document in the main
    // frame is replaced by the page again; and how many times in a row that happened.
    std::string last_allowed_uri;
    unsigned restores_in_a_row = 0;
    bool restoring = false;
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitWebView> view;
};

class GtkWindows final : public Windows {
public:
    explicit GtkWindows(GtkPlatform::State& state)
        : m_state(state)
    {
    }
    bool exists(std::string_view label) const override;
    Result<bool> is_visible(std::string_view label) const override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<> set_close_handler(std::string_view label, CloseHandler handler) override;
    Result<> set_badge(std::string_view label, std::optional<std::int64_t> count) override;

private:
    Result<GtkWindow*> find(std::string_view label) const;
    GtkPlatform::State& m_state;
};

class GtkWebviews final : public Webviews {
public:
    explicit GtkWebviews(GtkPlatform::State& state)
        : m_state(state)
    {
    }
    bool exists(std::string_view label) const override;
    std::vector<std::string> labels() const override;
    Result<> add_child(const ChildWebview& settings) override;
    Result<> set_position(std::string_view label, LogicalPosition position) override;
    Result<> set_size(std::string_view label, LogicalSize size) override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<> close(std::string_view label) override;
    void set_event_handler(WebviewEventHandler handler) override;

private:
    Result<GtkWidget*> find_widget(std::string_view label) const;
    Result<ChildView*> find_child(std::string_view label) const;
    GtkPlatform::State& m_state;
};

class GtkTray final : public Tray {
public:
    explicit GtkTray(GtkPlatform::State& state)
        : m_state(state)
    {
    }
    Result<> build(const TraySettings& settings) override;

private:
    GtkPlatform::State& m_state;
};

struct MenuEntry {
    GtkPlatform::State* state = nullptr;
    std::string id;
};

struct GtkPlatform::State {
    explicit State(GtkPlatformOptions given)
        : options(std::move(given))
        , paths(options.identifier)
        , windows(*this)
        , webviews(*this)
        , tray(*this)
    {
    }

    GtkPlatformOptions options;
    XdgPathResolver paths;
    GtkWindows windows;
    GtkWebviews webviews;
    GtkTray tray;
    GtkApplication* application = nullptr;

    // The main window and the shell page. GTK owns the widgets through the window; these
    // references keep them valid until this state goes.
    GObjectPtr<GtkWidget> window;
    GtkWidget* overlay = nullptr;
    GtkWidget* layer = nullptr; // the GtkFixed the service webviews lie on
    GObjectPtr<WebKitWebContext> main_context;
    GObjectPtr<WebKitUserContentManager> content_manager;
    GObjectPtr<WebKitWebView> main_view;
    GObjectPtr<GtkAccelGroup> accel_group;

    std::map<std::string, std::unique_ptr<ChildView>, std::less<>> children;

    CallHandler on_call;
    WebviewEventHandler on_webview_event;
    std::function<void(int)> on_exit;
    CloseHandler close_handler;
    gulong close_signal = 0;

    GObjectPtr<AppIndicator> indicator;
    GObjectPtr<GtkWidget> menu;
    std::vector<std::unique_ptr<MenuEntry>> menu_entries;
    MenuHandler on_menu;
    std::filesystem::path tray_icon_file;

    GtkPlatform* owner = nullptr;

    const std::string& main_label() const { return options.window.label; }
    bool window_alive() const { return window && !gtk_widget_in_destruction(window.get()); }
    void destroy_child(ChildView& child);
};

// ---- The app origin: embedded page, bridge, navigation policy -------------------------------

namespace {

void serve_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto fail_request = [&](GQuark domain, int code, const std::string& message) {
        GError* error = g_error_new_literal(domain, code, message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    // Only the host "app" exists on this scheme.
    if (!is_app_uri(uri) || !state.options.serve_asset) {
        fail_request(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, std::string("not found: '") + (uri ? uri : "") + "'");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = state.options.serve_asset(state.options.assets, path ? path : "/");
    if (!served) {
        fail_request(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error());
        return;
    }
    auto length = static_cast<gint64>(served->body.size());
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void reply_error(WebKitScriptMessageReply* reply, const std::string& message)
{
    webkit_script_message_reply_return_error_message(reply, message.c_str());
}

// Text held by a property of a message object; none when it is missing or not text.
std::optional<std::string> text_property(JSCValue* object, const char* name)
{
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get()))
        return std::nullopt;
    g_autofree char* text = jsc_value_to_string(value.get());
    return std::string(text ? text : "");
}

// One call from the shell page: {command: text, args: JSON text}. The arguments stay text
// until the host's own reader parses them. It is answered exactly once, before this returns.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    if (!jsc_value_is_object(message)) {
        reply_error(reply, "invalid bridge message: expected a call object");
        return TRUE;
    }
    auto command = text_property(message, "command");
    if (!command) {
        reply_error(reply, "invalid bridge message: 'command' must be text");
        return TRUE;
    }
    auto args = text_property(message, "args");
    if (!args) {
        reply_error(reply, "invalid bridge message: 'args' must be JSON text");
        return TRUE;
    }

    Call call;
    call.command = std::move(*command);
    call.args_json = std::move(*args);
    call.webview_label = state.main_label();
    call.window_label = state.main_label();
    // The message carries no frame or origin, so the check is on what the shell page's
    // webview shows now; its navigation policy keeps every frame on the app origin.
    call.from_app_origin = state.main_view && is_app_uri(webkit_web_view_get_uri(state.main_view.get()));

    if (!state.on_call) {
        reply_error(reply, "the host is not ready for '" + call.command + "'");
        return TRUE;
    }
    auto result = state.on_call(*state.owner, call);
    if (!result) {
        reply_error(reply, result.error());
        return TRUE;
    }
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(message), result->c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

// Alt and Super (the Command key's place) leave a click to the page, as the shell page expects.
bool leaves_click_alone(guint modifiers) { return modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK); }

gboolean on_main_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

    bool to_opener = false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link with a new-window target, clicked with the primary button (or activated
        // from the keyboard), or any link clicked with Ctrl or Shift held.
        guint button = webkit_navigation_action_get_mouse_button(action);
        bool ctrl_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        to_opener = link_click && !leaves_click_alone(modifiers) && (button <= 1 || ctrl_or_shift);
    } else if (is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    } else {
        to_opener = link_click && !leaves_click_alone(modifiers) && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    }
    // Everything that is not the app origin stays out of the shell page's webview, in the
    // main frame and in every frame, so no remote document ever shares the bridge.
    if (to_opener && uri && is_opener_scheme(uri))
        (void)state.owner->open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create_refused(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_main_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && is_app_uri(webkit_web_view_get_uri(view)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer)
{
    auto* origin = webkit_security_origin_new_for_uri(std::string(s_app_origin).c_str());
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    if (!state.main_view || !webkit_web_view_is_controlled_by_automation(state.main_view.get()))
        return nullptr;
    return state.main_view.get();
}

// A WebDriver ends its session by closing the browsing context; a controlled program then
// exits, as a browser would.
void on_automation_close(WebKitWebView*, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    state.owner->request_exit(0);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, state.options.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    if (std::sscanf(state.options.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1)
        webkit_application_info_set_version(
            info, static_cast<guint64>(major), static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &state);
}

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

// ---- Service webviews ----------------------------------------------------------------------

namespace {

// A page that keeps sending its main frame to a refused document is put back this many times;
// after that it stays on the blank document it chose, rather than being reloaded for ever.
constexpr unsigned s_restore_limit = 3;

bool child_allows(const ChildView& child, const char* uri)
{
    return uri && child.navigation_check && child.navigation_check(uri);
}

gboolean on_child_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // The first point where the engine says which frame a document is for. A data: or blob:
        // document, let through below for frames, never replaces the page itself: refused before
        // it commits, it leaves the page as it was.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || child_allows(child, uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A service's new window opens in the user's browser; the service stays where it is.
        if (has_scheme(uri, { "http", "https" }))
            (void)child.state->owner->open_url(uri);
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
    if (child_allows(child, uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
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

GtkWidget* on_child_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (has_scheme(uri, { "http", "https" }))
        (void)child.state->owner->open_url(uri);
    return nullptr;
}

} // namespace

void GtkPlatform::State::destroy_child(ChildView& child)
{
    if (child.view) {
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
    child->position = settings.position;
    child->size = settings.size;

    // The service's web data lives in its own data directory. The store identifier has no
    // role here: the directory alone selects the store. The cache is disposable and goes to
    // the cache home, named after the data directory.
    auto data_dir = settings.data_directory.string();
    std::string cache_dir = data_dir + "/cache";
    if (auto cache_home = m_state.paths.app_cache_dir())
        cache_dir = (*cache_home / "services" / settings.data_directory.filename()).string();
    child->data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
            data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)));
    // Without persistent storage the cookie jar lives in memory only and every login is lost
    // on hibernation and restart.
    auto cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(child->data_manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    child->context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(child->data_manager.get()));
    webkit_web_context_set_sandbox_enabled(child->context.get(), TRUE);

    child->view = GObjectPtr<WebKitWebView>::sink(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", child->context.get(), nullptr)));
    if (!child->view)
        return fail("failed to create the webview of '" + settings.label + "'");
    apply_rendering_policy(child->view.get());
    g_signal_connect(child->view.get(), "decide-policy", G_CALLBACK(on_child_decide_policy), child.get());
    g_signal_connect(child->view.get(), "create", G_CALLBACK(on_child_create), child.get());
    g_signal_connect(child->view.get(), "notify::uri", G_CALLBACK(on_child_uri_changed), child.get());
    g_signal_connect(child->view.get(), "load-changed", G_CALLBACK(on_child_load_changed), child.get());
    g_signal_connect(child->view.get(), "notify::title", G_CALLBACK(on_child_title_changed), child.get());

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

void GtkWebviews::set_event_handler(WebviewEventHandler handler) { m_state.on_webview_event = std::move(handler); }

// ---- The main window -----------------------------------------------------------------------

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

// ---- Tray ----------------------------------------------------------------------------------

namespace {

void on_menu_item_activate(GtkMenuItem*, gpointer data)
{
    auto& entry = *static_cast<MenuEntry*>(data);
    if (entry.state->on_menu)
        entry.state->on_menu(entry.id);
}

// The indicator takes icons by name from a theme folder, so the pixels go into a private
// folder under the runtime directory for as long as this process runs.
Result<std::filesystem::path> write_tray_icon(const Icon& icon, const std::string& identifier)
{
    auto pixbuf = pixbuf_from_icon(icon);
    if (!pixbuf)
        return fail("the tray icon is not a valid RGBA image");
    auto folder = std::filesystem::path(g_get_user_runtime_dir()) / identifier;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail("failed to create '" + folder.string() + "': " + ec.message());
    auto file = folder / ("tray-" + std::to_string(getpid()) + ".png");
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
        auto message = "failed to write the tray icon: " + error_text(error);
        g_clear_error(&error);
        return fail(message);
    }
    return file;
}

} // namespace

Result<> GtkTray::build(const TraySettings& settings)
{
    if (m_state.indicator)
        return fail("the tray icon exists already");
    std::vector<std::pair<const MenuItem*, std::optional<Accelerator>>> items;
    for (const auto& item : settings.menu) {
        std::optional<Accelerator> accelerator;
        if (item.accelerator) {
            auto parsed = parse_accelerator(*item.accelerator);
            if (!parsed)
                return std::unexpected(parsed.error());
            accelerator = *parsed;
        }
        items.emplace_back(&item, accelerator);
    }

    std::optional<std::filesystem::path> icon_file;
    if (settings.icon) {
        auto written = write_tray_icon(*settings.icon, m_state.options.identifier);
        if (!written)
            return std::unexpected(written.error());
        icon_file = *written;
    }

    auto menu = GObjectPtr<GtkWidget>::sink(gtk_menu_new());
    if (!m_state.accel_group) {
        m_state.accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
        if (m_state.window_alive())
            gtk_window_add_accel_group(GTK_WINDOW(m_state.window.get()), m_state.accel_group.get());
    }
    gtk_menu_set_accel_group(GTK_MENU(menu.get()), m_state.accel_group.get());
    for (auto& [item, accelerator] : items) {
        auto* widget = gtk_menu_item_new_with_label(item->text.c_str());
        gtk_widget_set_sensitive(widget, item->enabled);
        if (accelerator)
            gtk_widget_add_accelerator(widget, "activate", m_state.accel_group.get(), accelerator->key,
                accelerator->modifiers, GTK_ACCEL_VISIBLE);
        auto entry = std::make_unique<MenuEntry>(MenuEntry { &m_state, item->id });
        g_signal_connect(widget, "activate", G_CALLBACK(on_menu_item_activate), entry.get());
        m_state.menu_entries.push_back(std::move(entry));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), widget);
        gtk_widget_show(widget);
    }

    // The indicator's id names this application to the desktop's tray; the product's own tray
    // id stays a host-side name.
    auto* indicator = app_indicator_new(m_state.options.identifier.c_str(),
        icon_file ? icon_file->stem().c_str() : m_state.options.identifier.c_str(),
        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator)
        return fail("failed to create the tray icon");
    m_state.indicator = GObjectPtr<AppIndicator>::adopt(indicator);
    if (icon_file) {
        app_indicator_set_icon_theme_path(indicator, icon_file->parent_path().c_str());
        app_indicator_set_icon_full(indicator, icon_file->stem().c_str(), settings.tooltip.c_str());
        m_state.tray_icon_file = *icon_file;
    }
    app_indicator_set_title(indicator, settings.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu.get()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    m_state.menu = std::move(menu);
    m_state.on_menu = settings.on_menu;
    return {};
}

// ---- The platform --------------------------------------------------------------------------

GtkPlatform::GtkPlatform(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
    m_state->owner = this;
}

GtkPlatform::~GtkPlatform()
{
    auto& state = *m_state;
    for (auto& [label, child] : state.children)
        state.destroy_child(*child);
    state.children.clear();
    state.close_handler = nullptr;
    if (state.indicator)
        app_indicator_set_status(state.indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    state.indicator.reset();
    state.menu.reset();
    if (!state.tray_icon_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(state.tray_icon_file, ignored);
    }
    if (state.main_view)
        g_signal_handlers_disconnect_by_data(state.main_view.get(), &state);
    if (state.content_manager)
        g_signal_handlers_disconnect_by_data(state.content_manager.get(), &state);
    if (state.main_context)
        g_signal_handlers_disconnect_by_data(state.main_context.get(), &state);
    if (state.window) {
        g_signal_handlers_disconnect_by_data(state.window.get(), &state);
        if (!gtk_widget_in_destruction(state.window.get()))
            gtk_widget_destroy(state.window.get());
    }
    state.main_view.reset();
    state.content_manager.reset();
    state.main_context.reset();
    state.accel_group.reset();
    state.window.reset();
}

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(GtkApplication* application, GtkPlatformOptions options)
{
    if (options.window.label.empty())
        return fail("the main window needs a label");
    auto state = std::make_unique<State>(std::move(options));
    state->application = application;
    state->on_call = state->options.on_call;
    auto& description = state->options.window;

    // The shell page's context keeps WebKit's default website data; services never share it.
    state->main_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    auto* context = state->main_context.get();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    auto scheme = std::string(s_app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_request, state.get(), nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // A secure, CORS-enabled origin: the page's module scripts load, and notifications and
    // other secure-context features work as on https.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions),
        state.get());
    bool automation = state->options.automation == Automation::Allowed;
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), state.get());
    }

    state->content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* content = state->content_manager.get();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, s_bridge_channel, nullptr))
        return fail("failed to register the command bridge");
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + s_bridge_channel).c_str(),
        G_CALLBACK(on_bridge_message), state.get());
    auto* script = webkit_user_script_new(s_bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    state->main_view = GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        context, "user-content-manager", content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr)));
    auto* view = state->main_view.get();
    apply_rendering_policy(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_main_decide_policy), state.get());
    g_signal_connect(view, "create", G_CALLBACK(on_create_refused), state.get());
    g_signal_connect(view, "permission-request", G_CALLBACK(on_main_permission_request), state.get());
    if (automation)
        g_signal_connect(view, "close", G_CALLBACK(on_automation_close), state.get());

    GtkWidget* window = application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state->window = GObjectPtr<GtkWidget>::ref(window);
    gtk_window_set_title(GTK_WINDOW(window), description.title.c_str());
    auto width = static_cast<int>(std::lround(description.inner_size.width));
    auto height = static_cast<int>(std::lround(description.inner_size.height));
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), description.resizable);
    if (description.centered)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (state->options.default_window_icon) {
        if (auto icon = pixbuf_from_icon(*state->options.default_window_icon))
            gtk_window_set_icon(GTK_WINDOW(window), icon.get());
    }

    // The shell page fills the window; the service webviews lie on a fixed layer above it.
    // The layer lets input through wherever it has no child, or the page would get no clicks.
    state->overlay = gtk_overlay_new();
    // The minimum inner size is the content's minimum: GTK then keeps the window at least this big.
    gtk_widget_set_size_request(state->overlay, static_cast<int>(std::lround(description.min_inner_size.width)),
        static_cast<int>(std::lround(description.min_inner_size.height)));
    gtk_container_add(GTK_CONTAINER(state->overlay), GTK_WIDGET(view));
    state->layer = gtk_fixed_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(state->overlay), state->layer);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(state->overlay), state->layer, TRUE);
    gtk_container_add(GTK_CONTAINER(window), state->overlay);

    auto page = description.page.empty() ? std::string("index.html") : description.page;
    if (page.front() == '/')
        page.erase(0, 1);
    webkit_web_view_load_uri(view, (std::string(s_app_origin) + page).c_str());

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
std::optional<Icon> GtkPlatform::default_window_icon() const { return m_state->options.default_window_icon; }
bool GtkPlatform::notification_permission_granted() const { return true; }
void GtkPlatform::set_call_handler(CallHandler handler) { m_state->on_call = std::move(handler); }
void GtkPlatform::set_exit_handler(std::function<void(int)> handler) { m_state->on_exit = std::move(handler); }
GtkWindow* GtkPlatform::main_window() const
{
    return m_state->window_alive() ? GTK_WINDOW(m_state->window.get()) : nullptr;
}
WebKitWebView* GtkPlatform::main_webview() const { return m_state->main_view.get(); }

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

Result<> GtkPlatform::emit_to_shell(std::string_view event, std::string_view payload_json)
{
    auto* view = m_state->main_view.get();
    if (!view || !is_app_uri(webkit_web_view_get_uri(view)))
        return fail("the shell page is not loaded");
    if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr)
        || !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr))
        return fail("an event for the shell page must be UTF-8 text");
    // The name and the payload are arguments of the function call, not part of its source:
    // no text from a service page ever becomes script.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(
        &arguments, "{sv}", "event", g_variant_new_take_string(g_strndup(event.data(), event.size())));
    g_variant_builder_add(
        &arguments, "{sv}", "payload", g_variant_new_take_string(g_strndup(payload_json.data(), payload_json.size())));
    static constexpr std::string_view body = "const receive = window.__corvane_receive__;"
                                             "if (typeof receive === 'function') receive(event, payload);";
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
        g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<> GtkPlatform::run_page_script(std::string_view script)
{
    if (!m_state->main_view)
        return fail("the shell page's webview is gone");
    webkit_web_view_evaluate_javascript(m_state->main_view.get(), script.data(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<> init_toolkit()
{
    if (!gtk_init_check(nullptr, nullptr))
        return fail("failed to open the display");
    return {};
}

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
        if (auto* source = g_main_context_find_source_by_id(nullptr, tick))
            g_source_destroy(source);
    }
    return true;
}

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
    seen.visible = gtk_widget_get_visible(widget);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    seen.uri = uri ? uri : "";
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    seen.allocated_width = allocation.width;
    seen.allocated_height = allocation.height;
    if (m_state->overlay)
        gtk_widget_translate_coordinates(widget, m_state->overlay, 0, 0, &seen.allocated_x, &seen.allocated_y);
    return seen;
}

} // namespace corvane::platform::gtk
