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

namespace {

// Where the first service webview lies, as the shell page's viewport does in a 1180 x 760
// window; every service webview takes the same rectangle.
constexpr int s_service_x = 296;
constexpr int s_service_y = 86;
constexpr int s_service_width = 760;
constexpr int s_service_height = 560;

constexpr char s_page[] = "<!doctype html><html><head><meta charset=utf-8><title>floor</title></head>"
                          "<body style=\"margin:0;background:#1b1d22\"></body></html>";

struct Service {
    GtkWidget* view = nullptr; // owned by the GtkFixed
    WebKitWebContext* context = nullptr; // our reference
    WebKitNetworkSession* session = nullptr; // our reference
};

enum class Compositing { Auto, On, Off };

// A memory-pressure setting as given on the command line: a limit in MiB and, optionally, the
// fractions of it at which the engine starts releasing memory and how often it looks.
struct Pressure {
    bool set = false;
    unsigned limit_mib = 0;
    double conservative = 0;
    double strict = 0;
    double poll_seconds = 0;
};

struct Floor {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    std::string data_dir;
    bool exit_after_load = false;
    Compositing compositing = Compositing::Auto;
    WebKitCacheModel cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    // Off, as in the program: a hub keeps one page per service and rarely goes back in it.
    bool page_cache = false;
    Pressure pressure;
    Pressure network_pressure;
    std::vector<std::string> initial_urls;
    std::map<int, Service> services;
    int next_id = 1;
    std::string pending_input;
    GMainLoop* loop = nullptr;
};

Floor s_floor;

double now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void emit(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void emit_event(const char* what, const std::string& who)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.3f", now_ms());
    emit(std::string(what) + " " + who + (who.empty() ? "" : " ") + stamp);
}

bool has_render_node()
{
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir)
        return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "renderD"))
            found = true;
    }
    g_dir_close(dir);
    return found;
}

// Without a GPU, accelerated compositing runs in a software GL renderer, costs memory per
// webview and draws a webview on the overlay layer blank under X servers without GL. So, like
// the real program, every webview goes without it when there is no render node.
// --compositing and --no-compositing force one way.
void apply_settings(WebKitWebView* view)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!s_floor.page_cache)
        webkit_settings_set_enable_page_cache(settings, FALSE);
    bool off
        = s_floor.compositing == Compositing::Off || (s_floor.compositing == Compositing::Auto && !has_render_node());
    if (off)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The engine's settings object for a pressure given on the command line, or null for its
// defaults. The caller frees it.
WebKitMemoryPressureSettings* pressure_settings(const Pressure& pressure)
{
    if (!pressure.set)
        return nullptr;
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, pressure.limit_mib);
    if (pressure.strict > 0) {
        // The engine refuses a conservative threshold at or above the strict one at every
        // step, so the order of the two calls depends on where the new values lie.
        if (pressure.conservative < webkit_memory_pressure_settings_get_strict_threshold(settings)) {
            webkit_memory_pressure_settings_set_conservative_threshold(settings, pressure.conservative);
            webkit_memory_pressure_settings_set_strict_threshold(settings, pressure.strict);
        } else {
            webkit_memory_pressure_settings_set_strict_threshold(settings, pressure.strict);
            webkit_memory_pressure_settings_set_conservative_threshold(settings, pressure.conservative);
        }
    }
    if (pressure.poll_seconds > 0)
        webkit_memory_pressure_settings_set_poll_interval(settings, pressure.poll_seconds);
    return settings;
}

bool parse_pressure(const std::string& text, Pressure& pressure)
{
    pressure = {};
    char* end = nullptr;
    const char* at = text.c_str();
    pressure.limit_mib = static_cast<unsigned>(std::strtoul(at, &end, 10));
    if (end == at || pressure.limit_mib == 0)
        return false;
    if (*end == ':') {
        at = end + 1;
        pressure.conservative = std::strtod(at, &end);
        if (end == at || *end != ':')
            return false;
        at = end + 1;
        pressure.strict = std::strtod(at, &end);
        if (end == at || !(pressure.conservative > 0 && pressure.conservative < pressure.strict && pressure.strict < 1))
            return false;
        if (*end == ':') {
            at = end + 1;
            pressure.poll_seconds = std::strtod(at, &end);
            if (end == at || pressure.poll_seconds <= 0)
                return false;
        }
    }
    pressure.set = *end == '\0';
    return pressure.set;
}

void serve_page(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(s_page, sizeof s_page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof s_page - 1, "text/html");
    g_object_unref(stream);
}

void add_service(const std::string& url);

void on_main_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    emit_event("load-finished", "main");
    if (s_floor.exit_after_load) {
        g_main_loop_quit(s_floor.loop);
        return;
    }
    auto urls = std::move(s_floor.initial_urls);
    s_floor.initial_urls.clear();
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
    std::string dir = s_floor.data_dir + "/svc" + std::to_string(id);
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
    WebKitMemoryPressureSettings* pressure = pressure_settings(s_floor.pressure);
    service.context
        = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    if (pressure)
        webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(service.context, s_floor.cache_model);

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

gboolean on_stdin(gint fd, GIOCondition, gpointer)
{
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;
    if (got <= 0) {
        // Standard input closed (or was never open, as under a timing tool): stop reading and
        // keep running until told otherwise or killed.
        return G_SOURCE_REMOVE;
    }
    s_floor.pending_input.append(buffer, static_cast<std::size_t>(got));
    std::string::size_type end;
    while ((end = s_floor.pending_input.find('\n')) != std::string::npos) {
        std::string line = s_floor.pending_input.substr(0, end);
        s_floor.pending_input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run_command(line);
    }
    return G_SOURCE_CONTINUE;
}

bool parse_arguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--data-dir" && i + 1 < argc)
            s_floor.data_dir = argv[++i];
        else if (argument == "--exit-after-load")
            s_floor.exit_after_load = true;
        else if (argument == "--no-compositing")
            s_floor.compositing = Compositing::Off;
        else if (argument == "--compositing")
            s_floor.compositing = Compositing::On;
        else if (argument == "--cache-model" && i + 1 < argc) {
            std::string model = argv[++i];
            if (model == "viewer")
                s_floor.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
            else if (model == "document")
                s_floor.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
            else if (model == "browser")
                s_floor.cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
            else
                return false;
        } else if (argument == "--page-cache" && i + 1 < argc) {
            std::string value = argv[++i];
            if (value != "on" && value != "off")
                return false;
            s_floor.page_cache = value == "on";
        } else if (argument == "--pressure" && i + 1 < argc) {
            if (!parse_pressure(argv[++i], s_floor.pressure))
                return false;
        } else if (argument == "--network-pressure" && i + 1 < argc) {
            if (!parse_pressure(argv[++i], s_floor.network_pressure))
                return false;
        } else if (argument.rfind("--", 0) == 0)
            return false;
        else
            s_floor.initial_urls.push_back(argument);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    emit_event("start", "");
    gtk_init();
    if (!parse_arguments(argc, argv)) {
        std::fprintf(stderr,
            "usage: corvane_floor_gtk4 [--data-dir DIR] [--exit-after-load] [--[no-]compositing] "
            "[--cache-model viewer|document|browser] [--page-cache on|off] "
            "[--pressure LIMIT[:CONSERVATIVE:STRICT[:POLL]]] [--network-pressure LIMIT[:CONSERVATIVE:STRICT[:POLL]]] "
            "[URL ...]\n");
        return 2;
    }
    // Network processes take their settings when they start, so this comes before any context.
    if (WebKitMemoryPressureSettings* network = pressure_settings(s_floor.network_pressure)) {
        webkit_network_session_set_memory_pressure_settings(network);
        webkit_memory_pressure_settings_free(network);
    }
    if (s_floor.data_dir.empty()) {
        gchar* made = g_dir_make_tmp("corvane-floor-XXXXXX", nullptr);
        if (!made) {
            std::fprintf(stderr, "failed to create a data directory\n");
            return 1;
        }
        s_floor.data_dir = made;
        g_free(made);
    }

    // The main page gets a context of its own with the engine's default website data, as the
    // real program's shell page does.
    WebKitWebContext* main_context = webkit_web_context_new();
    webkit_web_context_set_cache_model(main_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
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
