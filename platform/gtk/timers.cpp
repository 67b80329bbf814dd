// Tasks the host runs later (GtkPlatform::run_later): each is a GLib timeout on the default main
// context, removed with the platform if it has not run by then.

#include "platform/gtk/state.h"

namespace corvane::platform::gtk {

namespace {

struct LaterTask {
    GtkPlatform::State* state = nullptr;
    guint source = 0;
    std::function<void()> task;
};

gboolean run_task(gpointer data)
{
    auto* later = static_cast<LaterTask*>(data);
    later->state->later_tasks.erase(later->source);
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
    auto* later = new LaterTask { m_state.get(), 0, std::move(task) };
    auto milliseconds = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
    later->source = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_task, later, free_task);
    m_state->later_tasks.insert(later->source);
}

void end_later_tasks(GtkPlatform::State& state)
{
    auto sources = std::move(state.later_tasks);
    state.later_tasks.clear();
    for (auto source : sources)
        g_source_remove(source);
}

} // namespace corvane::platform::gtk
