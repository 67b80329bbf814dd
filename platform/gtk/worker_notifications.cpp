// Notifications a service page shows through its service worker's registration. The engine
// (WebKitGTK 2.50) shows such a persistent notification itself, over its own connection to the
// desktop, and tells the application nothing: no "show-notification" on the webview, no signal
// on the context or the data manager; a click on it goes from the desktop straight back to the
// worker. Such a notification would bypass the hub (the service's name, mute, do-not-disturb,
// the click that opens the service). So the page's registration shows it as a page notification
// instead, which takes the hub's path (notifications.cpp); a click on it opens the service and
// is handed to the page, whose window takes the focus.
//
// A notification that the worker itself shows (from its own scope, where no script of the hub
// runs) still goes the engine's way: the engine gives no point at which to take it.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

namespace {

constexpr const char* s_route_script = R"js((() => {
    const Registration = globalThis.ServiceWorkerRegistration;
    const PageNotification = globalThis.Notification;
    if (typeof Registration !== "function" || typeof PageNotification !== "function")
        return;
    const showNotification = function showNotification(title, options) {
        if (PageNotification.permission !== "granted")
            return Promise.reject(new TypeError("Notifications are not allowed for this page"));
        const given = options || {};
        try {
            const note = new PageNotification(String(title), {
                body: given.body, tag: given.tag, icon: given.icon, lang: given.lang, dir: given.dir,
                silent: given.silent, data: given.data,
            });
            note.addEventListener("click", () => window.focus());
        } catch (error) {
            return Promise.reject(error);
        }
        return Promise.resolve();
    };
    Object.defineProperty(Registration.prototype, "showNotification",
        { value: showNotification, writable: true, configurable: true, enumerable: true });
})();)js";

} // namespace

void route_worker_notifications(ChildView& child)
{
    auto* content = webkit_web_view_get_user_content_manager(child.view.get());
    auto* script = webkit_user_script_new(s_route_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

} // namespace corvane::platform::gtk
