/*
 * Routes what happens in a webview to whoever handles it, by the label the event came with. The
 * main window's label leads to the hub's own notifications; any other label must name a service,
 * and the event is then visited by its kind. Most handlers turn it into a message for the shell
 * page, while permission requests and notifications go on to their own functions, and titles pass
 * through the pacing when there is one. Nothing is remembered here between two events.
 */
#include "host/service_events.h"

#include "host/bridge.h"
#include "host/notifications.h"
#include "host/pacing.h"
#include "host/permissions.h"
#include "host/untrusted_text.h"
#include "host/window.h"
#include "services/identity.h"

#include <variant>

namespace corvane::host {

namespace {

// One handler per kind of event, and no catch-all: std::visit fails to compile for a kind
// that has none.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Deduces the handler types from the braced list of lambdas, whose types have no names to write
// out.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// A crash shares its return with any value outside the enumerators, so the page gets a known word
// in either case.
std::string process_end_name(platform::ProcessEnd reason)
{
    switch (reason) {
    case platform::ProcessEnd::killed:
        return std::string(process_end::killed);
    case platform::ProcessEnd::memory_limit:
        return std::string(process_end::memory_limit);
    case platform::ProcessEnd::crashed:
        break;
    }
    return std::string(process_end::crashed);
}

// Fills the three fields that all download reports share. Each handler then adds what its own
// event carries, and the remaining fields keep the defaults of ServiceDownload.
ServiceDownload download_report(const std::string& id, std::uint64_t download, std::string_view state)
{
    ServiceDownload report;
    report.id = id;
    report.download = download;
    report.state = std::string(state);
    return report;
}

} // namespace

// Low is also the answer for a value outside the enumerators.
std::string memory_pressure_name(platform::MemoryPressure level)
{
    switch (level) {
    case platform::MemoryPressure::medium:
        return "medium";
    case platform::MemoryPressure::critical:
        return "critical";
    case platform::MemoryPressure::low:
        break;
    }
    return "low";
}

// Without a pacing, each title change is emitted at once. Failed emits are ignored throughout: the
// event has already happened, and the caller gets no result.
void forward_webview_event(
    platform::Platform& platform, std::string_view label, const platform::WebviewEvent& event, Pacing* pacing)
{
    // Settled before the label is read as a service's. Just the two notification kinds have an
    // effect here; a title change of the shell page, for example, ends at the return.
    if (label == main_window_label) {
        if (const auto* shown = std::get_if<platform::NotificationShown>(&event))
            on_hub_notification_shown(platform, *shown);
        else if (std::holds_alternative<platform::NotificationClicked>(event))
            on_hub_notification_clicked(platform);
        return;
    }
    auto service = services::ServiceIdentity::from_label(label);
    // A label that yields no service identity leaves no id to report under, so the event is
    // dropped.
    if (!service)
        return;
    // The handlers capture this by reference, which holds because std::visit runs them before the
    // function returns. Pacing copies the id into its delayed wake-up.
    const std::string& id = service->id();
    std::visit(
        Overloaded {
            [&](const platform::TitleChanged& happened) {
                // Cleaned before it is handed over, because a held title is emitted later from the
                // pacing just as it was stored.
                if (pacing)
                    pacing->title_changed(platform, id, untrusted_text(happened.title));
                else
                    (void)emit(platform, ServiceTitleChanged { id, untrusted_text(happened.title) });
            },
            [&](const platform::ShortcutPressed& happened) {
                (void)emit(platform,
                    ServiceShortcut {
                        id, untrusted_text(happened.key, 16), happened.ctrl, happened.alt, happened.shift });
            },
            [&](const platform::FoundMatches& happened) {
                (void)emit(platform, ServiceFindResult { id, untrusted_text(happened.text), happened.matches });
            },
            [&](const platform::PageProcessEnded& happened) {
                // The page is gone; an empty webview would only cover the pane that tells the
                // user so. Closing it also frees its network process and leaves nothing half-
                // alive for the next open, which starts the service afresh.
                if (platform.webviews().exists(label))
                    (void)platform.webviews().close(label);
                (void)emit(
                    platform, ServiceProcessEnded { id, process_end_name(happened.reason), happened.memory_limit_mib });
            },
            [&](const platform::DownloadStarted& happened) {
                auto report = download_report(id, happened.download, download_state::started);
                // The file name is text from outside the host, so it is cleaned like a title.
                report.file_name = untrusted_text(happened.file_name);
                (void)emit(platform, report);
            },
            [&](const platform::DownloadProgress& happened) {
                // Carries numbers but sets no file name, so the page has to match it to the
                // started report by service id and download number.
                auto report = download_report(id, happened.download, download_state::progress);
                report.received = happened.received;
                report.total = happened.total;
                (void)emit(platform, report);
            },
            [&](const platform::DownloadFinished& happened) {
                auto report = download_report(id, happened.download, download_state::finished);
                // Taken from this event again, as the name in the started report was not kept.
                report.file_name = untrusted_text(happened.file_name);
                (void)emit(platform, report);
            },
            [&](const platform::DownloadFailed& happened) {
                auto report = download_report(id, happened.download, download_state::failed);
                // The failure text gets the same cleaning as names and titles before it reaches
                // the page.
                report.reason = untrusted_text(happened.reason);
                (void)emit(platform, report);
            },
            [&](const platform::PermissionRequested& happened) {
                // Gets the whole identity, not just the id: the answer goes to the webview by
                // label, the decision is looked up by id.
                on_permission_requested(platform, *service, happened);
            },
            [&](const platform::NotificationShown& happened) { on_notification_shown(platform, *service, happened); },
            [&](const platform::NotificationClicked& happened) {
                on_notification_clicked(platform, *service, happened);
            },
            [&](const platform::ActivityChanged& happened) {
                (void)emit(platform,
                    ServiceActivity { id, happened.unsaved_input, happened.camera, happened.microphone, happened.screen,
                        happened.playing_audio });
            },
        },
        event);
}

} // namespace corvane::host
