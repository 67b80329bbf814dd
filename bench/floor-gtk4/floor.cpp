// The engine's floor on GTK 4 and the WebKitGTK 6.0 API, beside the GTK 3 floor in
// bench/floor/floor.cpp. It answers one question: what would the program save on the newer
// API? There a webview's website data and network settings belong to a WebKitNetworkSession
// rather than to its web context, so every service here gets one persistent network session of
// its own (its own data and cache directories, SQLite cookies) and, as in the GTK 3 floor, a
// web context of its own. The main page uses the default network session, as the GTK 3 floor's
// main page uses the engine's default website data.
//
// It takes the GTK 3 floor's arguments and standard-input commands and prints the same events,
// so that bench/lib/floor.mjs drives both; see bench/floor/floor.cpp for the protocol and the
// switches. The sandbox is always on in this API. Input over the overlay layer is not routed
// with care: nothing clicks in this program.
//
// Built only when CORVANE_FLOOR_GTK4 is on (target corvane_floor_gtk4): the program itself
// stays on GTK 3.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "../floor/floor_common.h"

using namespace floor_common;

namespace {

// Where the first service webview lies, as the shell page's viewport does in a 1180 x 760
// window; every service webview takes the same rectangle.
constexpr int s_service_x = 296;
constexpr int s_service_y = 86;
constexpr int s_service_width = 760;
constexpr int s_service_height = 560;

struct Service {
    GtkWidget* view = nullptr; // owned by the GtkFixed
    WebKitWebContext* context = nullptr; // our reference
    WebKitNetworkSession* session = nullptr; // our reference
};

struct Floor {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    Options options;
    std::map<int, Service> services;
    int next_id = 1;
    std::string pending_input;
    GMainLoop* loop = nullptr;
};

Floor s_floor;

void apply_settings(WebKitWebView* view)
{
    apply_view_settings(view, s_floor.options.page_cache, s_floor.options.compositing);
}

void add_service(const std::string& url);

void on_main_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    emit_event("load-finished", "main");
    if (s_floor.options.exit_after_load) {
        g_main_loop_quit(s_floor.loop);
        return;
    }
    auto urls = std::move(s_floor.options.initial_urls);
    s_floor.options.initial_urls.clear();
    for (const auto& url : urls)
        add_service(url);
}

void on_service_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer id)
{
    if (event == WEBKIT_LOAD_FINISHED)
        emit_event("load-finished", std::to_string(GPOINTER_TO_INT(id)));
}

void on_service_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer id)
{
    emit("error web process of " + std::to_string(GPOINTER_TO_INT(id)) + " ended, reason "
        + std::to_string(static_cast<int>(reason)));
}

void hide_all_except(int keep)
{
    for (auto& [id, service] : s_floor.services) {
        if (id != keep)
            gtk_widget_set_visible(service.view, FALSE);
    }
}

void add_service(const std::string& url)
{
    int id = s_floor.next_id++;
    std::string dir = s_floor.options.data_dir + "/svc" + std::to_string(id);
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        emit("error failed to create " + dir + ": " + std::strerror(errno));
        return;
    }
    std::string cache = dir + "/cache";

    Service service;
    service.session = webkit_network_session_new(dir.c_str(), cache.c_str());
    std::string cookies = dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(service.session),
        cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitMemoryPressureSettings* pressure = pressure_settings(s_floor.options.pressure);
    service.context
        = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    if (pressure)
        webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(service.context, s_floor.options.cache_model);

    hide_all_except(0);
    service.view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", service.context, "network-session", service.session, nullptr));
    apply_settings(WEBKIT_WEB_VIEW(service.view));
    g_signal_connect(service.view, "load-changed", G_CALLBACK(on_service_load_changed), GINT_TO_POINTER(id));
    g_signal_connect(
        service.view, "web-process-terminated", G_CALLBACK(on_service_process_terminated), GINT_TO_POINTER(id));
    gtk_widget_set_size_request(service.view, s_service_width, s_service_height);
    gtk_fixed_put(GTK_FIXED(s_floor.fixed), service.view, s_service_x, s_service_y);
    gtk_widget_set_visible(service.view, TRUE);
    s_floor.services.emplace(id, service);
    emit_event("added", std::to_string(id));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(service.view), url.c_str());
    gtk_widget_grab_focus(service.view);
}

void close_service(int id)
{
    auto it = s_floor.services.find(id);
    if (it == s_floor.services.end()) {
        emit("error no service " + std::to_string(id));
        return;
    }
    Service service = it->second;
    s_floor.services.erase(it);
    // The view goes with its container's reference; the context and the session go with
    // ours, and with them the web and network processes of the service.
    gtk_fixed_remove(GTK_FIXED(s_floor.fixed), service.view);
    g_object_unref(service.context);
    g_object_unref(service.session);
    emit_event("closed", std::to_string(id));
}

Service* find_service(const std::string& argument)
{
    int id = std::atoi(argument.c_str());
    auto it = s_floor.services.find(id);
    if (it == s_floor.services.end()) {
        emit("error no service " + argument);
        return nullptr;
    }
    return &it->second;
}

void run_command(const std::string& line)
{
    auto space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "add" && !argument.empty()) {
        add_service(argument);
    } else if (verb == "show") {
        if (auto* service = find_service(argument)) {
            double began = now_ms();
            hide_all_except(std::atoi(argument.c_str()));
            gtk_widget_set_visible(service->view, TRUE);
            gtk_widget_grab_focus(service->view);
            double ended = now_ms();
            char times[64];
            std::snprintf(times, sizeof times, " %.3f %.3f", ended, ended - began);
            emit("shown " + argument + times);
        }
    } else if (verb == "hide") {
        if (auto* service = find_service(argument)) {
            gtk_widget_set_visible(service->view, FALSE);
            emit_event("hidden", argument);
        }
    } else if (verb == "load") {
        // load N URL: the service's page navigates, as when a person follows a link in it.
        auto gap = argument.find(' ');
        if (gap == std::string::npos) {
            emit("error load needs a webview and an address");
        } else if (auto* service = find_service(argument.substr(0, gap))) {
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(service->view), argument.substr(gap + 1).c_str());
        }
    } else if (verb == "close") {
        close_service(std::atoi(argument.c_str()));
    } else if (verb == "close-all") {
        std::vector<int> ids;
        for (const auto& entry : s_floor.services)
            ids.push_back(entry.first);
        for (int id : ids)
            close_service(id);
    } else if (verb == "quit") {
        g_main_loop_quit(s_floor.loop);
    } else if (!verb.empty()) {
        emit("error unknown command: " + line);
    }
}

gboolean on_stdin(gint fd, GIOCondition, gpointer) { return read_lines(fd, s_floor.pending_input, run_command); }

} // namespace

int main(int argc, char** argv)
{
    emit_event("start", "");
    gtk_init();
    if (!parse_arguments(argc, argv, s_floor.options)) {
        std::fprintf(stderr,
            "usage: corvane_floor_gtk4 [--data-dir DIR] [--exit-after-load] [--[no-]compositing] "
            "[--cache-model viewer|document|browser] [--page-cache on|off] "
            "[--pressure LIMIT[:CONSERVATIVE:STRICT[:POLL]]] [--network-pressure LIMIT[:CONSERVATIVE:STRICT[:POLL]]] "
            "[URL ...]\n");
        return 2;
    }
    // Network processes take their settings when they start, so this comes before any context.
    if (WebKitMemoryPressureSettings* network = pressure_settings(s_floor.options.network_pressure)) {
        webkit_network_session_set_memory_pressure_settings(network);
        webkit_memory_pressure_settings_free(network);
    }
    if (s_floor.options.data_dir.empty()) {
        gchar* made = g_dir_make_tmp("corvane-floor-XXXXXX", nullptr);
        if (!made) {
            std::fprintf(stderr, "failed to create a data directory\n");
            return 1;
        }
        s_floor.options.data_dir = made;
        g_free(made);
    }

    // The main page gets a context of its own with the engine's default website data, as the
    // real program's shell page does.
    WebKitWebContext* main_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(main_context, "floor", serve_page, nullptr, nullptr);

    s_floor.loop = g_main_loop_new(nullptr, FALSE);
    s_floor.window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(s_floor.window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(s_floor.window), 1180, 760);
    g_signal_connect_swapped(s_floor.window, "destroy", G_CALLBACK(g_main_loop_quit), s_floor.loop);

    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* main_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main_context, "network-session",
        webkit_network_session_get_default(), nullptr));
    apply_settings(WEBKIT_WEB_VIEW(main_view));
    gtk_overlay_set_child(GTK_OVERLAY(overlay), main_view);
    s_floor.fixed = gtk_fixed_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), s_floor.fixed);
    gtk_window_set_child(GTK_WINDOW(s_floor.window), overlay);
    g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_load_changed), nullptr);

    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);

    gtk_window_present(GTK_WINDOW(s_floor.window));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), "floor://app/index.html");
    g_main_loop_run(s_floor.loop);

    std::vector<int> ids;
    for (const auto& entry : s_floor.services)
        ids.push_back(entry.first);
    for (int id : ids)
        close_service(id);
    return 0;
}
