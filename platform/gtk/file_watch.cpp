// Watching files on disk with GIO's file monitors (inotify on Linux): the host learns that
// someone else changed a file it keeps, such as the configuration edited by hand or replaced
// by a sync tool.

#include "platform/gtk/state.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

namespace corvane::platform::gtk {

// One watched file: its monitor and the handler its changes go to.
struct FileWatch {
    std::filesystem::path path;
    FileChangeHandler on_change;
    GObjectPtr<GFileMonitor> monitor;
    gulong changed_signal = 0;
};

struct FileWatchesState {
    std::vector<std::unique_ptr<FileWatch>> watches;
};

void end_concern(FileWatchesState* watches)
{
    for (auto& watch : watches->watches) {
        g_signal_handler_disconnect(watch->monitor.get(), watch->changed_signal);
        g_file_monitor_cancel(watch->monitor.get());
    }
    delete watches;
}

namespace {

// An editor that writes in place sends "changed" for each write and "changes done" once it
// closes the file; reading at every write would catch the file half written. A file replaced
// by a rename, created or removed has its final content at once.
bool settled(GFileMonitorEvent event)
{
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_RENAMED:
        return true;
    default:
        return false;
    }
}

void on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data)
{
    if (!settled(event))
        return;
    // A copy: the handler may watch the file again and so replace this watch's handler.
    FileChangeHandler handler = static_cast<FileWatch*>(data)->on_change;
    if (handler)
        handler();
}

} // namespace

Result<> GtkPlatform::watch_file(const std::filesystem::path& path, FileChangeHandler on_change)
{
    if (!m_state->file_watches)
        m_state->file_watches.reset(new FileWatchesState);
    auto& watches = m_state->file_watches->watches;
    auto existing = std::find_if(watches.begin(), watches.end(), [&](const auto& w) { return w->path == path; });
    if (existing != watches.end()) {
        (*existing)->on_change = std::move(on_change);
        return {};
    }
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    // Watching moves reports a file renamed over this one (an atomic save) as such, instead of
    // as a removal followed by a creation.
    auto monitor
        = GObjectPtr<GFileMonitor>::adopt(g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (!monitor) {
        std::string message = error_text(error);
        g_clear_error(&error);
        return fail(message);
    }
    auto watch = std::make_unique<FileWatch>(FileWatch { path, std::move(on_change), std::move(monitor), 0 });
    watch->changed_signal = g_signal_connect(watch->monitor.get(), "changed", G_CALLBACK(on_file_changed), watch.get());
    watches.push_back(std::move(watch));
    return {};
}

} // namespace corvane::platform::gtk
