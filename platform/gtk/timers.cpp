// Tasks the host runs later (GtkPlatform::run_later): each is a GLib timeout on the default main
// context, removed with the platform if it has not run by then.

#include "platform/gtk/state.h"

#include <set>

namespace corvane::platform::gtk {

// The GLib sources of tasks given to run_later that have not run yet.
struct TimersState {
    std::set<guint> later_tasks;
};

// Tasks that have not run by then never do.
void end_concern(TimersState* timers)
{
    for (auto source : timers->later_tasks)
        g_source_remove(source);
    delete timers;
}

namespace {

struct LaterTask {
    TimersState* timers = nullptr;
    guint source = 0;
    std::function<void()> task;
};

gboolean run_task(gpointer data)
{
    auto* later = static_cast<LaterTask*>(data);
    later->timers->later_tasks.erase(later->source);
    // Moved out first: the task may give new ones, or end the platform.
    auto task = std::move(later->task);
    task();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<LaterTask*>(data); }

} // namespace

std::chrono::steady_clock::time_point GtkPlatform::now() const { return std::chrono::steady_clock::now(); }

void GtkPlatform::run_later(std::chrono::milliseconds delay, std::function<void()> task)
{
    if (!m_state->timers)
        m_state->timers.reset(new TimersState);
    auto* later = new LaterTask { m_state->timers.get(), 0, std::move(task) };
    auto milliseconds = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
    later->source = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_task, later, free_task);
    m_state->timers->later_tasks.insert(later->source);
}

} // namespace corvane::platform::gtk
