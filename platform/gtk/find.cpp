// Find in a service page: the shell page draws the find bar, the host drives the engine's find
// controller of the service's webview through Find actions, and the number of matches comes
// back as a FoundMatches event.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

namespace {

// Counting stops here: a count beyond it tells the user nothing more, and counting costs a walk
// over the whole page.
constexpr guint s_match_limit = 1000;

void report_matches(ChildView& child, guint matches)
{
    if (!child.state->on_webview_event)
        return;
    auto handler = child.state->on_webview_event;
    std::string label = child.label;
    handler(label, FoundMatches { child.find_text, matches });
}

void on_counted_matches(WebKitFindController*, guint matches, gpointer data)
{
    report_matches(*static_cast<ChildView*>(data), matches);
}

void on_failed_to_find(WebKitFindController*, gpointer data) { report_matches(*static_cast<ChildView*>(data), 0); }

constexpr auto s_find_options
    = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// A search selects its match, and so takes the page's own focus from the element that had it (a
// message box, say): typing after the bar closes would go nowhere. So the element, with its caret
// or selection, is noted as the search begins and given its focus back as it ends. The scripts run
// in a world of their own, which the page cannot see or change; the element is followed down
// through frames of the page's own origin.
constexpr const char* s_focus_world = "corvane-find";

constexpr const char* s_note_focus = R"js((() => {
    let doc = document;
    let element = doc.activeElement;
    while (element && (element.tagName === "IFRAME" || element.tagName === "FRAME")) {
        let inner = null;
        try {
            inner = element.contentDocument;
        } catch (error) {}
        if (!inner)
            break;
        doc = inner;
        element = inner.activeElement;
    }
    globalThis.noted = null;
    if (!element || element === doc.body || element === doc.documentElement)
        return;
    const noted = { element, start: null, end: null, direction: null, ranges: [] };
    let start = null;
    try {
        start = element.selectionStart;
    } catch (error) {}
    if (typeof start === "number") {
        noted.start = start;
        noted.end = element.selectionEnd;
        noted.direction = element.selectionDirection;
    } else {
        const selection = doc.getSelection();
        for (let i = 0; selection && i < selection.rangeCount; ++i)
            noted.ranges.push(selection.getRangeAt(i).cloneRange());
    }
    globalThis.noted = noted;
})();)js";

constexpr const char* s_give_focus_back = R"js((() => {
    const noted = globalThis.noted;
    globalThis.noted = null;
    if (!noted || !noted.element.isConnected)
        return;
    const element = noted.element;
    element.focus({ preventScroll: true });
    if (noted.start !== null) {
        try {
            element.setSelectionRange(noted.start, noted.end, noted.direction || "none");
        } catch (error) {}
    } else if (noted.ranges.length) {
        const selection = element.ownerDocument.getSelection();
        selection.removeAllRanges();
        for (const range of noted.ranges)
            selection.addRange(range);
    }
})();)js";

void run_in_focus_world(WebKitWebView* view, const char* script)
{
    webkit_web_view_evaluate_javascript(view, script, -1, s_focus_world, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

void connect_find(ChildView& child)
{
    auto* controller = webkit_web_view_get_find_controller(child.view.get());
    g_signal_connect(controller, "counted-matches", G_CALLBACK(on_counted_matches), &child);
    g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_failed_to_find), &child);
}

void disconnect_find(ChildView& child)
{
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(child.view.get()), &child);
}

void find_in_page(ChildView& child, const Find& find)
{
    auto* controller = webkit_web_view_get_find_controller(child.view.get());
    if (find.text.empty()) {
        bool searching = !child.find_text.empty();
        child.find_text.clear();
        webkit_find_controller_search_finish(controller);
        if (searching)
            run_in_focus_world(child.view.get(), s_give_focus_back);
        return;
    }
    if (find.text == child.find_text) {
        if (find.backwards)
            webkit_find_controller_search_previous(controller);
        else
            webkit_find_controller_search_next(controller);
        return;
    }
    if (child.find_text.empty())
        run_in_focus_world(child.view.get(), s_note_focus);
    child.find_text = find.text;
    auto options = s_find_options | (find.backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0);
    webkit_find_controller_search(controller, find.text.c_str(), options, s_match_limit);
    webkit_find_controller_count_matches(controller, find.text.c_str(), options, s_match_limit);
}

} // namespace corvane::platform::gtk
