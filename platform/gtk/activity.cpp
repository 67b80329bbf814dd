// What a service's page is doing that closing it would cut short: text the user typed and has
// not sent, a camera, microphone or screen capture, sound playing. The engine tells the
// capture and sound states itself; typed text is watched by a small script of the hub's own
// that runs in every frame of the page in a script world apart from the page's: the page can
// neither see it nor reach the channel it reports on, and it reads only trusted input events
// (those the user made) and the fields they went to.

#include "platform/gtk/state.h"

#include <cstring>

namespace corvane::platform::gtk {

namespace {

constexpr char s_world[] = "corvane-activity";
constexpr char s_channel[] = "corvaneActivity";
// A page reports on so many frames at most; more would only be a page playing games.
constexpr std::size_t s_frame_limit = 64;

// Reports {frame, unsaved} whenever the frame's answer changes, at most twice a second: whether
// an element the user typed into still holds text. Sending a form forgets its fields; a field
// the page empties by itself (a chat sends the message and clears the box) is found empty by
// the look taken every two seconds while anything is held.
constexpr char s_script[] = R"JS((() => {
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvaneActivity;
    if (!channel) return;
    const frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
    const textTypes = new Set(["", "text", "email", "url", "tel", "number"]);
    const typed = new Set();
    let reported = false;
    let pending = 0;
    let watching = 0;
    const editingHost = (element) => {
        let host = element;
        while (host && host.parentElement && host.parentElement.isContentEditable) host = host.parentElement;
        return host;
    };
    const holdsText = (element) => {
        if (!element.isConnected) return false;
        if (element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement)
            return element.value.trim() !== "";
        return element.isContentEditable && (element.textContent || "").trim() !== "";
    };
    const look = () => {
        pending = 0;
        for (const element of [...typed]) if (!holdsText(element)) typed.delete(element);
        const unsaved = typed.size > 0;
        if (unsaved && !watching) watching = setInterval(later, 2000);
        if (!unsaved && watching) { clearInterval(watching); watching = 0; }
        if (unsaved === reported) return;
        reported = unsaved;
        channel.postMessage({ frame, unsaved }).catch(() => {});
    };
    const later = () => { if (!pending) pending = setTimeout(look, 500); };
    addEventListener("input", (event) => {
        if (!event.isTrusted) return;
        const target = event.composedPath()[0];
        if (!(target instanceof Element)) return;
        let element = null;
        if (target instanceof HTMLTextAreaElement) element = target;
        else if (target instanceof HTMLInputElement) element = textTypes.has(target.type) ? target : null;
        else if (target.isContentEditable) element = editingHost(target);
        if (!element) return;
        typed.add(element);
        later();
    }, true);
    addEventListener("submit", (event) => {
        const form = event.target;
        for (const element of [...typed]) if (form.contains(element)) typed.delete(element);
        later();
    }, true);
})();)JS";

ActivityChanged current_activity(const ChildView& child)
{
    auto* view = child.view.get();
    auto capturing = [](WebKitMediaCaptureState state) { return state != WEBKIT_MEDIA_CAPTURE_STATE_NONE; };
    ActivityChanged now;
    now.unsaved_input = !child.unsaved_frames.empty();
    now.camera = capturing(webkit_web_view_get_camera_capture_state(view));
    now.microphone = capturing(webkit_web_view_get_microphone_capture_state(view));
    now.screen = capturing(webkit_web_view_get_display_capture_state(view));
    now.playing_audio = webkit_web_view_is_playing_audio(view);
    return now;
}

void report_activity(ChildView& child)
{
    if (!child.view)
        return;
    auto now = current_activity(child);
    if (now == child.activity)
        return;
    child.activity = now;
    if (!child.state->on_webview_event)
        return;
    // Copied first: the handler may close this very webview.
    auto handler = child.state->on_webview_event;
    std::string label = child.label;
    handler(label, now);
}

void on_engine_state(WebKitWebView*, GParamSpec*, gpointer data) { report_activity(*static_cast<ChildView*>(data)); }

gboolean on_activity_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, answer.get());
    if (!jsc_value_is_object(message))
        return TRUE;
    auto frame = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "frame"));
    auto unsaved = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "unsaved"));
    if (!frame || !jsc_value_is_string(frame.get()) || !unsaved || !jsc_value_is_boolean(unsaved.get()))
        return TRUE;
    g_autofree char* name = jsc_value_to_string(frame.get());
    std::string key(name ? name : "");
    if (key.empty() || key.size() > 64)
        return TRUE;
    if (jsc_value_to_boolean(unsaved.get())) {
        if (child.unsaved_frames.size() < s_frame_limit)
            child.unsaved_frames.insert(key);
    } else {
        child.unsaved_frames.erase(key);
    }
    report_activity(child);
    return TRUE;
}

} // namespace

void connect_activity(ChildView& child)
{
    auto* view = child.view.get();
    auto* manager = webkit_web_view_get_user_content_manager(view);
    // Registered in the hub's own world only: the page's scripts have no such handler.
    if (webkit_user_content_manager_register_script_message_handler_with_reply(manager, s_channel, s_world)) {
        g_signal_connect(manager, (std::string("script-message-with-reply-received::") + s_channel).c_str(),
            G_CALLBACK(on_activity_message), &child);
        auto* script = webkit_user_script_new_for_world(s_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, s_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    for (const char* property : { "notify::camera-capture-state", "notify::microphone-capture-state",
             "notify::display-capture-state", "notify::is-playing-audio" })
        g_signal_connect(view, property, G_CALLBACK(on_engine_state), &child);
}

void disconnect_activity(ChildView& child)
{
    if (!child.view)
        return;
    auto* manager = webkit_web_view_get_user_content_manager(child.view.get());
    g_signal_handlers_disconnect_by_data(manager, &child);
}

void forget_typed_input(ChildView& child)
{
    if (child.unsaved_frames.empty())
        return;
    child.unsaved_frames.clear();
    report_activity(child);
}

} // namespace corvane::platform::gtk
