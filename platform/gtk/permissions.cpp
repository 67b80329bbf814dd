// What a service page may ask to use: camera and microphone, screen sharing, location and
// notifications. Each request waits under an id of its own until the host answers it; a
// request of any other kind (pointer lock, clipboard, device lists and the like) is refused at
// once, as the engine would refuse it without a handler.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

// A service page's permission request, waiting for the host's answer.
struct PendingPermission {
    std::string label;
    GObjectPtr<WebKitPermissionRequest> request;
};

// The requests waiting for an answer, by the ids the host knows them by. Ids start at 1; 0 is
// never used.
struct PermissionsState {
    std::map<std::uint32_t, PendingPermission> waiting;
    std::uint32_t last_id = 0;
};

// A request nobody will answer any more is refused, so that the page is not left waiting.
void end_concern(PermissionsState* permissions)
{
    for (auto& [id, pending] : permissions->waiting)
        webkit_permission_request_deny(pending.request.get());
    delete permissions;
}

namespace {

std::optional<PermissionKind> kind_of(WebKitPermissionRequest* request)
{
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return PermissionKind::notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return PermissionKind::geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media))
            return PermissionKind::screen;
        if (webkit_user_media_permission_is_for_audio_device(media)
            || webkit_user_media_permission_is_for_video_device(media))
            return PermissionKind::media;
    }
    return std::nullopt;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    auto& state = *child.state;
    auto kind = kind_of(request);
    if (!kind || !state.on_webview_event) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    if (!state.permissions)
        state.permissions.reset(new PermissionsState);
    auto& permissions = *state.permissions;
    if (++permissions.last_id == 0)
        ++permissions.last_id;
    auto id = permissions.last_id;
    permissions.waiting[id] = PendingPermission { child.label, GObjectPtr<WebKitPermissionRequest>::ref(request) };
    // Copied first: the handler may close this very webview.
    auto handler = state.on_webview_event;
    std::string label = child.label;
    handler(label, PermissionRequested { id, *kind });
    return TRUE;
}

// The engine asks each new web process which origins were decided; only the service's start
// origin carries the remembered decision.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (!child.notifications)
        return;
    auto* origin = webkit_security_origin_new_for_uri(child.start_url.c_str());
    if (!origin)
        return;
    GList* origins = g_list_append(nullptr, origin);
    if (*child.notifications)
        webkit_web_context_initialize_notification_permissions(context, origins, nullptr);
    else
        webkit_web_context_initialize_notification_permissions(context, nullptr, origins);
    g_list_free(origins);
    webkit_security_origin_unref(origin);
}

} // namespace

void remember_notification_decision(ChildView& child)
{
    g_signal_connect(child.context.get(), "initialize-notification-permissions",
        G_CALLBACK(on_initialize_notification_permissions), &child);
}

void connect_permissions(ChildView& child)
{
    auto* settings = webkit_web_view_get_settings(child.view.get());
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // A fake camera and microphone are for tests only: a program driven by WebDriver. In normal
    // use the page gets the machine's own devices, or none.
    if (child.state->options.automation == Automation::Allowed)
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    g_signal_connect(child.view.get(), "permission-request", G_CALLBACK(on_permission_request), &child);
}

void drop_permissions(GtkPlatform::State& state, std::string_view label)
{
    if (!state.permissions)
        return;
    auto& waiting = state.permissions->waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->second.label == label) {
            webkit_permission_request_deny(it->second.request.get());
            it = waiting.erase(it);
        } else {
            ++it;
        }
    }
}

Result<> GtkWebviews::answer_permission(std::string_view label, std::uint32_t request_id, PermissionAnswer answer)
{
    auto refused = [&] {
        return fail("no permission request " + std::to_string(request_id) + " waits in '" + std::string(label) + "'");
    };
    if (!m_state.permissions)
        return refused();
    auto& waiting = m_state.permissions->waiting;
    auto found = waiting.find(request_id);
    if (found == waiting.end() || found->second.label != label)
        return refused();
    auto pending = std::move(found->second);
    waiting.erase(found);
    if (answer == PermissionAnswer::allow)
        webkit_permission_request_allow(pending.request.get());
    else
        webkit_permission_request_deny(pending.request.get());
    return {};
}

} // namespace corvane::platform::gtk
