/*
 * Builds the application description on a short-lived thread, then hands it to the backend with a
 * setup step and a call handler. Failures travel upwards as results; run() writes them to the
 * diagnostics stream and turns them into the exit status. One Pacing, held through shared pointers
 * by both callbacks, is common to the events forwarded from web views and the commands called by
 * the page.
 */
#include "host/app.h"

#include "base/messages.h"
#include "host/appearance.h"
#include "host/bridge.h"
#include "host/config_watch.h"
#include "host/service_events.h"
#include "host/tray.h"
#include "host/window.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <pthread.h>

namespace corvane::host {

namespace {

constexpr std::uint32_t icon_side = 32;

struct StartupJob {
    // Borrowed from the starter, which stays blocked in pthread_join while the thread uses it.
    const DescriptionSource* describe = nullptr;
    // Empty until the thread writes it. The starter reads it only after the join, which orders the
    // two accesses, so no lock is needed.
    std::optional<Result<platform::AppDescription>> outcome;
};

// An exception that left a thread's entry function would end the process, so each one becomes a
// failed outcome here. The outcome is therefore set whichever way describe ends, and the starter
// relies on that when it dereferences it.
void* run_startup_job(void* data)
{
    auto* job = static_cast<StartupJob*>(data);
    try {
        job->outcome = (*job->describe)();
    } catch (const std::exception& error) {
        job->outcome = fail(error.what());
    } catch (...) {
        job->outcome = fail("unknown error");
    }
    return nullptr;
}

} // namespace

Result<platform::AppDescription> app_description(
    std::span<const platform::Asset> assets, std::span<const std::uint8_t> icon_rgba)
{
    platform::AppDescription description;
    description.product_name = product_name;
    description.version = product_version;
    description.identifier = app_identifier;

    platform::WindowDescription window;
    window.label = main_window_label;
    window.title = product_name;
    window.page = "index.html";
    window.inner_size = { 1180, 760 };
    window.min_inner_size = { 960, 620 };
    window.centered = true;
    window.resizable = true;
    window.visible = true;
    window.focused = true;
    description.windows.push_back(std::move(window));

    description.assets = assets;
    if (!icon_rgba.empty()) {
        // The bytes carry no dimensions, so their count is what can be checked: 32 * 32 * 4 = 4096
        // passes, while a 16 x 16 icon with 1024 bytes is refused.
        if (icon_rgba.size() != std::size_t { icon_side } * icon_side * 4) {
            return fail("the default window icon must be 32 x 32 RGBA (4096 bytes), not "
                + std::to_string(icon_rgba.size()) + " bytes");
        }
        // The pixels are copied, so the description does not depend on the caller's icon buffer
        // afterwards; the assets above stay a view.
        description.default_window_icon
            = platform::Icon { icon_side, icon_side, std::vector<std::uint8_t>(icon_rgba.begin(), icon_rgba.end()) };
    }
    return description;
}

Result<Result<platform::AppDescription>> assemble_on_startup_thread(
    const DescriptionSource& describe, std::size_t stack_bytes)
{
    const std::string cannot = "unable to create thread with 8MiB stack";
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return fail(cannot);
    StartupJob job;
    job.describe = &describe;
    pthread_t thread;
    // A stack size the system refuses skips the creation through the short circuit, and both
    // failures end in the same message. The attributes can be destroyed at once, because a thread
    // that has started no longer uses them.
    bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0
        && pthread_create(&thread, &attributes, run_startup_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created)
        return fail(cannot);
    // The job lives in this stack frame, so the thread must have ended before the function returns
    // or reads the outcome.
    pthread_join(thread, nullptr);
    return std::move(*job.outcome);
}

Result<> setup(platform::Platform& platform, std::shared_ptr<Pacing> pacing)
{
    // The handler keeps the platform by reference and shares ownership of the pacing, so the
    // pacing lives at least as long as the handler does.
    platform.webviews().set_event_handler(
        [&platform, pacing = std::move(pacing)](std::string_view label, const platform::WebviewEvent& event) {
            forward_webview_event(platform, label, event, pacing.get());
        });
    platform.watch_memory_pressure([&platform](platform::MemoryPressure level) {
        (void)emit(platform, MemoryPressureWarning { memory_pressure_name(level) });
    });
    follow_desktop_color_scheme(platform);
    // Without a watch the hub works on; it only misses changes made by others while it runs,
    // as it did before there was one.
    (void)watch_config_file(platform);
    // Removals that the last run had no time to finish.
    services::finish_removals(platform);
    // From here on a failure stops start-up; the results of the steps above are dropped or not
    // looked at.
    if (auto tray = setup_tray(platform); !tray)
        return fail("Failed to setup app: " + tray.error());
    if (auto window = configure_main_window(platform); !window)
        return fail("Failed to setup app: " + window.error());
    return {};
}

int run(platform::Backend& backend, const DescriptionSource& describe, std::ostream& diagnostics)
{
    // The texts the hub shows in the user's language (the backend has set the locale).
    init_messages();
    auto assembled = assemble_on_startup_thread(describe);
    if (!assembled) {
        diagnostics << assembled.error() << '\n';
        return startup_failure_status;
    }
    // The outer result was checked above; this one is the answer of describe itself, such as a
    // wrong icon size.
    if (!*assembled) {
        diagnostics << "failed to create the application description: " << assembled->error() << '\n';
        return startup_failure_status;
    }

    // The backend reports a failed setup step and a failed build the same way; remember which
    // one it was, so that the setup step's own diagnostic is printed as it stands.
    // One pacing for the whole run: the titles of the service pages and the badge.
    bool setup_failed = false;
    auto pacing = std::make_shared<Pacing>();
    // Captures the flag by reference, which holds because backend.run() is called from this same
    // frame.
    auto setup_step = [&setup_failed, pacing](platform::Platform& platform) -> Result<> {
        auto done = setup(platform, pacing);
        setup_failed = !done;
        return done;
    };
    auto on_call = [pacing](platform::Platform& platform, const platform::Call& call) {
        return handle_call(platform, call, pacing.get());
    };
    auto code = backend.run(**assembled, setup_step, on_call);
    if (!code) {
        // A tray failure, for instance, already reads "Failed to setup app: ..." and gets no
        // second prefix.
        if (setup_failed)
            diagnostics << code.error() << '\n';
        else
            diagnostics << "error while running the application: " << code.error() << '\n';
        return startup_failure_status;
    }
    return *code;
}

int run(platform::Backend& backend, std::span<const platform::Asset> assets, std::span<const std::uint8_t> icon_rgba,
    std::ostream& diagnostics)
{
    return run(
        backend, [assets, icon_rgba] { return app_description(assets, icon_rgba); }, diagnostics);
}

} // namespace corvane::host
