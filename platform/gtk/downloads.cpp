// Downloads from service pages: an attachment link, a Content-Disposition response, a blob: or
// data: address. Each is saved into the user's download folder (XDG, else ~/Downloads) under
// the safe form of the name the server suggests (base/file_names.h). The engine writes it under
// a hidden temporary name beside its final place; only a finished download is moved to its
// name, and never over an existing file ("name (1).ext"). A failed one leaves nothing behind.
//
// A download belongs to its service's web context, whose network process does the transfer. It
// keeps its own references to that context and data manager while it runs, so hiding the
// service does not touch it and hibernating the service lets it finish first: the network
// process ends with the download instead of with the webview. Opening the service again while
// such a download runs makes a second data manager on the same folder for that time.
//
// A desktop notification says that a download finished while the main window is hidden; it
// goes straight to the desktop's notification service.

#include "platform/gtk/state.h"

#include "base/file_names.h"
#include "base/messages.h"

#include <deque>
#include <system_error>

namespace corvane::platform::gtk {

struct DownloadsState;

// One download a service's page started, kept until it failed or, once finished, for "Open";
// it runs on also when its service is hibernated meanwhile.
struct Download {
    DownloadsState* downloads = nullptr;
    std::uint64_t id = 0;
    std::string label; // of the service webview that started it
    GObjectPtr<WebKitDownload> download;
    // Held while the download runs, so that it outlives a hibernated service's webview.
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    std::filesystem::path folder;
    std::string name; // the safe name it is meant to get
    std::filesystem::path partial; // where the engine writes it
    std::filesystem::path placed; // its final path, once finished
    std::uint64_t reported = 0; // bytes received at the last progress event
    bool failed = false;
};

// The downloads of every service by id, while they run and once finished (for "Open").
struct DownloadsState {
    GtkPlatform::State* platform = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Download>> by_id;
    // The finished ones in the order they finished, the oldest first.
    std::deque<std::uint64_t> finished;
    std::uint64_t next_id = 1;
};

namespace {

// A progress event at most every this many bytes, or every percent when the size is known.
constexpr std::uint64_t s_progress_step = 256 * 1024;

// Finished downloads kept for "Open" and "Show in folder": as many as the shell page lists (it
// keeps the ones that ended last), so that a session of weeks keeps no record per download.
constexpr std::size_t s_finished_kept = 20;

void report(Download& record, const WebviewEvent& event)
{
    // Copied first: the handler may do anything, closing webviews included.
    auto handler = record.downloads->platform->on_webview_event;
    std::string label = record.label;
    if (handler)
        handler(label, event);
}

std::filesystem::path download_folder()
{
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg)
        return xdg;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Lets the engine's side of the download go: with a hibernated service, this ends its
// network process.
void release_engine(Download& record)
{
    if (record.download)
        g_signal_handlers_disconnect_by_data(record.download.get(), &record);
    record.download.reset();
    record.context.reset();
    record.data_manager.reset();
}

void remove_partial(Download& record)
{
    if (record.partial.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(record.partial, ignored);
    // The engine's own intermediate file, should it have left one.
    std::filesystem::remove(record.partial.string() + ".wkdownload", ignored);
}

void fail_download(Download& record, const std::string& reason)
{
    record.failed = true;
    remove_partial(record);
    report(record, DownloadFailed { record.id, reason });
    release_engine(record);
    // A failed download cannot be opened; nothing keeps its record.
    record.downloads->by_id.erase(record.id);
}

bool main_window_hidden(GtkPlatform::State& state)
{
    if (!state.window_alive())
        return true;
    auto* widget = state.window.get();
    if (!gtk_widget_get_visible(widget))
        return true;
    auto* gdk_window = gtk_widget_get_window(widget);
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

// A notification through the desktop's notification service. The file name comes from a
// remote server (made safe: no control or bidirectional formatting characters): the body is
// escaped where the notification service may read markup in it.
void notify_finished(GtkPlatform::State& state, const std::string& name)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return;
    }
    auto body = notification_body(state, name);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(state.options.identifier.c_str()));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer.complete"));
    add_own_notification_hint(&hints);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", state.options.product_name.c_str(), 0u, "folder-download",
            tr("Download finished"), body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(bus);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data)
{
    auto& record = *static_cast<Download*>(data);
    record.folder = download_folder();
    std::error_code error;
    std::filesystem::create_directories(record.folder, error);
    if (error) {
        webkit_download_cancel(download);
        fail_download(record, "failed to create the download folder: " + error.message());
        return TRUE;
    }
    record.name = base::safe_file_name(suggested ? suggested : "");
    // Hidden, numbered by the download and never the final name, so that a partial file is
    // never taken for a finished one.
    record.partial = record.folder / ("." + std::to_string(record.id) + "-" + record.name + ".part");
    g_autofree char* uri = g_filename_to_uri(record.partial.c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        fail_download(record, "failed to name the download's file");
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    report(record, DownloadStarted { record.id, record.name });
    return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data)
{
    auto& record = *static_cast<Download*>(data);
    std::uint64_t received = webkit_download_get_received_data_length(download);
    std::uint64_t total = 0;
    if (auto* response = webkit_download_get_response(download))
        total = webkit_uri_response_get_content_length(response);
    std::uint64_t step = total > 0 ? std::max<std::uint64_t>(total / 100, 1) : s_progress_step;
    if (received - record.reported < step && received != total)
        return;
    record.reported = received;
    report(record, DownloadProgress { record.id, received, total });
}

void on_failed(WebKitDownload*, GError* error, gpointer data)
{
    auto& record = *static_cast<Download*>(data);
    std::string reason = error && error->message ? error->message : "the download failed";
    if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        reason = "cancelled";
    fail_download(record, reason);
}

void on_finished(WebKitDownload*, gpointer data)
{
    auto& record = *static_cast<Download*>(data);
    // "failed" comes first for a download that failed, and has already let it go.
    if (record.failed)
        return;
    auto placed = base::place_without_overwrite(record.partial, record.folder, record.name);
    if (!placed) {
        fail_download(record, placed.error());
        return;
    }
    record.placed = *placed;
    auto& state = *record.downloads->platform;
    std::string name = record.placed.filename().string();
    report(record, DownloadFinished { record.id, name });
    release_engine(record);
    auto& downloads = *record.downloads;
    downloads.finished.push_back(record.id);
    while (downloads.finished.size() > s_finished_kept) {
        downloads.by_id.erase(downloads.finished.front());
        downloads.finished.pop_front();
    }
    if (main_window_hidden(state))
        notify_finished(state, name);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    auto& state = *child.state;
    if (!state.downloads) {
        state.downloads.reset(new DownloadsState);
        state.downloads->platform = &state;
    }
    auto& downloads = *state.downloads;
    auto record = std::make_unique<Download>();
    record->downloads = &downloads;
    record->id = downloads.next_id++;
    record->label = child.label;
    record->download = GObjectPtr<WebKitDownload>::ref(download);
    record->context = GObjectPtr<WebKitWebContext>::ref(child.context.get());
    record->data_manager = GObjectPtr<WebKitWebsiteDataManager>::ref(child.data_manager.get());
    auto* raw = record.get();
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), raw);
    g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), raw);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), raw);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), raw);
    downloads.by_id.emplace(record->id, std::move(record));
}

Result<> launch_uri(const std::string& uri)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        auto message = error_text(error);
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

// Asks the file manager to show the file selected in its folder; false when none answers.
bool show_in_file_manager(const std::string& uri)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const char* uris[] = { uri.c_str(), nullptr };
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
    g_object_unref(bus);
    g_clear_error(&error);
    if (!answer)
        return false;
    g_variant_unref(answer);
    return true;
}

} // namespace

void watch_downloads(ChildView& child)
{
    g_signal_connect(child.context.get(), "download-started", G_CALLBACK(on_download_started), &child);
}

Result<> GtkPlatform::open_download(std::uint64_t id, DownloadPlace place)
{
    auto none = [id] { return fail("no finished download " + std::to_string(id)); };
    if (!m_state->downloads)
        return none();
    auto& by_id = m_state->downloads->by_id;
    auto found = by_id.find(id);
    if (found == by_id.end() || found->second->placed.empty())
        return none();
    auto& path = found->second->placed;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return fail("'" + path.filename().string() + "' is no longer in the download folder");
    auto target = place == DownloadPlace::file ? path : path.parent_path();
    g_autofree char* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (!uri)
        return fail("the download's path is no file address");
    if (place == DownloadPlace::folder) {
        g_autofree char* file_uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (file_uri && show_in_file_manager(file_uri))
            return {};
    }
    return launch_uri(uri);
}

void end_concern(DownloadsState* downloads)
{
    for (auto& [id, record] : downloads->by_id) {
        if (record->download && record->placed.empty()) {
            // Quitting ends a running download: nothing of it stays behind.
            g_signal_handlers_disconnect_by_data(record->download.get(), record.get());
            webkit_download_cancel(record->download.get());
            remove_partial(*record);
        }
        release_engine(*record);
    }
    delete downloads;
}

} // namespace corvane::platform::gtk
