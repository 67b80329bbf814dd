// How short of memory the system is. Two sources, either of which may be missing: the desktop's
// memory monitor (GIO's GMemoryMonitor, fed by the low-memory-monitor service or the portal),
// and the kernel's pressure-stall figures in /proc/pressure/memory, read every few seconds:
// the share of the last ten seconds in which tasks waited for memory.

#include "platform/gtk/state.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace corvane::platform::gtk {

namespace {

constexpr char s_pressure_file[] = "/proc/pressure/memory";
constexpr guint s_poll_seconds = 5;
// Shares of the last ten seconds (percent) from which the kernel's figures count as pressure:
// some task stalled (low, medium), or every task stalled at once (critical).
constexpr double s_some_low = 10;
constexpr double s_some_medium = 30;
constexpr double s_full_critical = 10;

void report(GtkPlatform::State& state, MemoryPressure level)
{
    if (!state.on_memory_pressure)
        return;
    auto handler = state.on_memory_pressure;
    handler(level);
}

void on_low_memory_warning(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    if (level >= G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL)
        report(state, MemoryPressure::critical);
    else if (level >= G_MEMORY_MONITOR_WARNING_LEVEL_MEDIUM)
        report(state, MemoryPressure::medium);
    else
        report(state, MemoryPressure::low);
}

// The "avg10" figure of the file's line that starts with `kind` ("some" or "full"); -1 when the
// line is not there.
double average_of(const std::string& text, const char* kind)
{
    auto at = text.find(std::string(kind) + " avg10=");
    if (at == std::string::npos)
        return -1;
    double value = -1;
    if (std::sscanf(text.c_str() + at + std::strlen(kind) + 7, "%lf", &value) != 1)
        return -1;
    return value;
}

gboolean poll_pressure(gpointer data)
{
    auto& state = *static_cast<GtkPlatform::State*>(data);
    std::ifstream file(s_pressure_file);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    double some = average_of(text, "some");
    double full = average_of(text, "full");
    std::optional<MemoryPressure> level;
    if (full >= s_full_critical)
        level = MemoryPressure::critical;
    else if (some >= s_some_medium)
        level = MemoryPressure::medium;
    else if (some >= s_some_low)
        level = MemoryPressure::low;
    // Reported on every look while it lasts, as the memory monitor repeats its warnings: each
    // one is a reason to give back a little more.
    if (level)
        report(state, *level);
    return G_SOURCE_CONTINUE;
}

} // namespace

void GtkPlatform::watch_memory_pressure(MemoryPressureHandler handler)
{
    auto& state = *m_state;
    state.on_memory_pressure = std::move(handler);
    if (!state.memory_monitor) {
        state.memory_monitor = GObjectPtr<GMemoryMonitor>::adopt(g_memory_monitor_dup_default());
        if (state.memory_monitor)
            g_signal_connect(
                state.memory_monitor.get(), "low-memory-warning", G_CALLBACK(on_low_memory_warning), &state);
    }
    if (!state.pressure_poll_source && g_file_test(s_pressure_file, G_FILE_TEST_EXISTS))
        state.pressure_poll_source = g_timeout_add_seconds(s_poll_seconds, poll_pressure, &state);
}

void end_memory_watch(GtkPlatform::State& state)
{
    if (state.pressure_poll_source)
        g_source_remove(state.pressure_poll_source);
    state.pressure_poll_source = 0;
    if (state.memory_monitor)
        g_signal_handlers_disconnect_by_data(state.memory_monitor.get(), &state);
    state.memory_monitor.reset();
    state.on_memory_pressure = nullptr;
}

} // namespace corvane::platform::gtk
