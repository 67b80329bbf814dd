// The app origin: the shell page's own scheme (corvane://app/) serving the embedded page, the
// bridge that carries the page's calls to the host and the host's events to the page, the shell
// page's navigation and permission policy, and the hooks a WebDriver controls the page through.

#include "platform/gtk/state.h"

#include "platform/gtk/bridge_shim.h"

#include <cstdio>

namespace corvane::platform::gtk {

namespace {

constexpr const char* s_bridge_channel = "corvane";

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
    if (!served->content_security_policy.empty()) {
        // The response takes the headers over.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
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

void answer_call(GtkPlatform::State& state, const Call& call, JSCContext* context, WebKitScriptMessageReply* reply)
{
    if (!state.on_call) {
        reply_error(reply, "the host is not ready for '" + call.command + "'");
        return;
    }
    auto result = state.on_call(*state.owner, call);
    if (!result) {
        reply_error(reply, result.error());
        return;
    }
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, result->c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// One call from the shell page: {command: text, args: JSON text}. The arguments stay text
// until the host's own reader parses them. It is answered exactly once: before this returns,
// or, while a service page is asked whether it may close, after that, in order.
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

    if (state.holding_calls > 0 || !state.held_calls.empty()) {
        state.held_calls.push_back(HeldCall { std::move(call),
            GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)), webkit_script_message_reply_ref(reply) });
        return TRUE;
    }
    answer_call(state, call, jsc_value_get_context(message), reply);
    return TRUE;
}

gboolean answer_held_calls(gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    // A held call may ask a page to close in its turn; the calls that come meanwhile wait
    // behind the rest, and this source (which does not run inside itself) goes on after it.
    while (state.holding_calls == 0 && !state.held_calls.empty()) {
        auto held = std::move(state.held_calls.front());
        state.held_calls.pop_front();
        answer_call(state, held.call, held.context.get(), held.reply);
        webkit_script_message_reply_unref(held.reply);
    }
    if (!state.held_calls.empty())
        return G_SOURCE_CONTINUE;
    state.held_calls_source = 0;
    return G_SOURCE_REMOVE;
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

} // namespace

void hold_calls(GtkPlatform::State& state) { ++state.holding_calls; }

void release_calls(GtkPlatform::State& state)
{
    if (state.holding_calls > 0)
        --state.holding_calls;
    if (state.holding_calls == 0 && !state.held_calls.empty() && !state.held_calls_source)
        state.held_calls_source = g_idle_add(answer_held_calls, &state);
}

void drop_held_calls(GtkPlatform::State& state)
{
    if (state.held_calls_source)
        g_source_remove(state.held_calls_source);
    state.held_calls_source = 0;
    for (auto& held : state.held_calls) {
        reply_error(held.reply, "the host is closing");
        webkit_script_message_reply_unref(held.reply);
    }
    state.held_calls.clear();
}

Result<> build_shell_view(GtkPlatform::State& state)
{
    // The shell page's context keeps WebKit's default website data; services never share it.
    state.main_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    auto* context = state.main_context.get();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    auto scheme = std::string(s_app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_request, &state, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // A secure, CORS-enabled origin: the page's module scripts load, and notifications and
    // other secure-context features work as on https.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(
        context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions), &state);
    bool automation = state.options.automation == Automation::Allowed;
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
    }

    state.content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* content = state.content_manager.get();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, s_bridge_channel, nullptr))
        return fail("failed to register the command bridge");
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + s_bridge_channel).c_str(),
        G_CALLBACK(on_bridge_message), &state);
    auto* script = webkit_user_script_new(s_bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    state.main_view = GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        context, "user-content-manager", content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr)));
    auto* view = state.main_view.get();
    apply_rendering_policy(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_main_decide_policy), &state);
    g_signal_connect(view, "create", G_CALLBACK(on_create_refused), &state);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_main_permission_request), &state);
    watch_shell_process(state);
    if (automation)
        g_signal_connect(view, "close", G_CALLBACK(on_automation_close), &state);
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

} // namespace corvane::platform::gtk
