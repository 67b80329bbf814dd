// When a web process ends under a page. A service's page that crashed, was killed or passed its
// memory cap is reported to the host, which decides what the user sees (the webview is left
// empty by the engine). The shell page's own web process ending is handled here: the page is
// loaded again, while the service webviews, which have processes of their own, live on.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

struct RecoveryState;

// A service page's end, reported once the engine is done with it.
struct PendingEnd {
    RecoveryState* recovery = nullptr;
    std::string label;
    PageProcessEnded ended;
    guint source = 0;
};

struct RecoveryState {
    GtkPlatform::State* platform = nullptr;
    // How many times the shell page's web process ended and the page was loaded again.
    unsigned shell_restarts = 0;
    guint shell_reload_source = 0;
    std::vector<std::unique_ptr<PendingEnd>> pending_ends;
};

// Ends not reported yet have nobody left to hear them.
void end_concern(RecoveryState* recovery)
{
    if (recovery->shell_reload_source)
        g_source_remove(recovery->shell_reload_source);
    for (auto& pending : recovery->pending_ends)
        g_source_remove(pending->source);
    delete recovery;
}

namespace {

RecoveryState& recovery_of(GtkPlatform::State& state)
{
    if (!state.recovery) {
        state.recovery.reset(new RecoveryState);
        state.recovery->platform = &state;
    }
    return *state.recovery;
}

// Runs after the engine has finished its own handling of the end, so that the host may close
// the webview from its handler.
gboolean deliver_end(gpointer data)
{
    auto* pending = static_cast<PendingEnd*>(data);
    auto& recovery = *pending->recovery;
    std::unique_ptr<PendingEnd> owned;
    for (auto it = recovery.pending_ends.begin(); it != recovery.pending_ends.end(); ++it) {
        if (it->get() == pending) {
            owned = std::move(*it);
            recovery.pending_ends.erase(it);
            break;
        }
    }
    auto& state = *recovery.platform;
    if (!owned || !state.children.contains(owned->label))
        return G_SOURCE_REMOVE;
    auto handler = state.on_webview_event;
    if (handler)
        handler(owned->label, owned->ended);
    return G_SOURCE_REMOVE;
}

ProcessEnd end_of(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return ProcessEnd::memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return ProcessEnd::killed;
    case WEBKIT_WEB_PROCESS_CRASHED:
        break;
    }
    return ProcessEnd::crashed;
}

// The engine reports a process that a signal ended (SIGKILL from the user or the system's
// out-of-memory killer) as a crash; the process's exit status is not passed on, so "crashed"
// covers both.
void on_service_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    // The popups shared the process; they are gone with it.
    close_popups(child);
    auto& recovery = recovery_of(*child.state);
    auto pending = std::make_unique<PendingEnd>(PendingEnd { &recovery, child.label, {}, 0 });
    pending->ended.reason = end_of(reason);
    if (pending->ended.reason == ProcessEnd::memory_limit)
        pending->ended.memory_limit_mib = child.memory_limit_mib;
    pending->source = g_idle_add(deliver_end, pending.get());
    recovery.pending_ends.push_back(std::move(pending));
}

gboolean reload_shell(gpointer data)
{
    auto& recovery = *static_cast<RecoveryState*>(data);
    auto& state = *recovery.platform;
    recovery.shell_reload_source = 0;
    if (!state.main_view)
        return G_SOURCE_REMOVE;
    ++recovery.shell_restarts;
    // Loaded afresh from the app origin rather than "reloaded": the address is the page's own,
    // whatever the dead process had last shown.
    auto page = state.options.window.page.empty() ? std::string("index.html") : state.options.window.page;
    if (page.front() == '/')
        page.erase(0, 1);
    webkit_web_view_load_uri(state.main_view.get(), (std::string(s_app_origin) + page).c_str());
    return G_SOURCE_REMOVE;
}

void on_shell_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& recovery = recovery_of(*static_cast<GtkPlatform::State*>(data));
    // An end asked for through the engine's API is a shutdown, not a failure.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || recovery.shell_reload_source)
        return;
    recovery.shell_reload_source = g_idle_add(reload_shell, &recovery);
}

} // namespace

void watch_service_process(ChildView& child)
{
    g_signal_connect(child.view.get(), "web-process-terminated", G_CALLBACK(on_service_process_terminated), &child);
}

void watch_shell_process(GtkPlatform::State& state)
{
    g_signal_connect(state.main_view.get(), "web-process-terminated", G_CALLBACK(on_shell_process_terminated), &state);
}

unsigned GtkPlatform::shell_page_restarts() const { return m_state->recovery ? m_state->recovery->shell_restarts : 0; }

} // namespace corvane::platform::gtk
