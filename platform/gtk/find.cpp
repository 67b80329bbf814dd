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

} // namespace

void connect_find(ChildView& child)
{
    auto* controller = webkit_web_view_get_find_controller(child.view.get());
    g_signal_connect(controller, "counted-matches", G_CALLBACK(on_counted_matches), &child);
    g_signal_connect(controller, "failed-to-find", G_CALLBACK(on_failed_to_find), &child);
}

void disconnect_find(ChildView& child)
{
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(child.view.get()), &child);
}

void find_in_page(ChildView& child, const Find& find)
{
    auto* controller = webkit_web_view_get_find_controller(child.view.get());
    if (find.text.empty()) {
        child.find_text.clear();
        webkit_find_controller_search_finish(controller);
        return;
    }
    if (find.text == child.find_text) {
        if (find.backwards)
            webkit_find_controller_search_previous(controller);
        else
            webkit_find_controller_search_next(controller);
        return;
    }
    child.find_text = find.text;
    auto options = s_find_options | (find.backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0);
    webkit_find_controller_search(controller, find.text.c_str(), options, s_match_limit);
    webkit_find_controller_count_matches(controller, find.text.c_str(), options, s_match_limit);
}

} // namespace corvane::platform::gtk
