// What both floors (GTK 3 with WebKitGTK 4.1, and GTK 4 with WebKitGTK 6.0) share: the main
// page, the events they print, the settings every webview gets and the memory-pressure switches.
// The engine calls used here have the same names in both APIs; each floor includes its own
// engine header first.

#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace floor_common {

constexpr char s_page[] = "<!doctype html><html><head><meta charset=utf-8><title>floor</title></head>"
                          "<body style=\"margin:0;background:#1b1d22\"></body></html>";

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

inline double now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline void emit(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

inline void emit_event(const char* what, const std::string& who)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.3f", now_ms());
    emit(std::string(what) + " " + who + (who.empty() ? "" : " ") + stamp);
}

inline bool has_render_node()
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
inline void apply_view_settings(WebKitWebView* view, bool page_cache, Compositing compositing)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!page_cache)
        webkit_settings_set_enable_page_cache(settings, FALSE);
    bool off = compositing == Compositing::Off || (compositing == Compositing::Auto && !has_render_node());
    if (off)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The engine's settings object for a pressure given on the command line, or null for its
// defaults. The caller frees it.
inline WebKitMemoryPressureSettings* pressure_settings(const Pressure& pressure)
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

inline bool parse_pressure(const std::string& text, Pressure& pressure)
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

inline void serve_page(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(s_page, sizeof s_page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof s_page - 1, "text/html");
    g_object_unref(stream);
}

// The command line both floors take (their usage is at the top of each).
struct Options {
    std::string data_dir;
    bool exit_after_load = false;
    Compositing compositing = Compositing::Auto;
    WebKitCacheModel cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    // On, as in the program: a service page that sends itself to a refused blank document is
    // put back by a step back in history, which the cache answers with the very same page.
    bool page_cache = true;
    Pressure pressure;
    Pressure network_pressure;
    std::vector<std::string> initial_urls;
};

inline bool parse_arguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--data-dir" && i + 1 < argc)
            options.data_dir = argv[++i];
        else if (argument == "--exit-after-load")
            options.exit_after_load = true;
        else if (argument == "--no-compositing")
            options.compositing = Compositing::Off;
        else if (argument == "--compositing")
            options.compositing = Compositing::On;
        else if (argument == "--cache-model" && i + 1 < argc) {
            std::string model = argv[++i];
            if (model == "viewer")
                options.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
            else if (model == "document")
                options.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
            else if (model == "browser")
                options.cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
            else
                return false;
        } else if (argument == "--page-cache" && i + 1 < argc) {
            std::string value = argv[++i];
            if (value != "on" && value != "off")
                return false;
            options.page_cache = value == "on";
        } else if (argument == "--pressure" && i + 1 < argc) {
            if (!parse_pressure(argv[++i], options.pressure))
                return false;
        } else if (argument == "--network-pressure" && i + 1 < argc) {
            if (!parse_pressure(argv[++i], options.network_pressure))
                return false;
        } else if (argument.rfind("--", 0) == 0)
            return false;
        else
            options.initial_urls.push_back(argument);
    }
    return true;
}

// Reads what standard input has and runs each whole line; answers whether to keep reading.
inline gboolean read_lines(gint fd, std::string& pending, void (*run)(const std::string&))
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
    pending.append(buffer, static_cast<std::size_t>(got));
    std::string::size_type end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run(line);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace floor_common
