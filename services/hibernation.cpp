/*
 * Closes the webviews of services and answers with a snapshot of the state each one is left in. A
 * single service is looked up through find_service first, so a refused id returns before any
 * webview is touched, and the identity and data directory found there also fill the answer.
 */
#include "services/hibernation.h"

#include "base/messages.h"
#include "services/placement.h"

namespace corvane::services {

Result<ServiceRuntime> hibernate_service(platform::Platform& platform, const std::string& id)
{
    auto service = find_service(platform, id);
    if (!service)
        return std::unexpected(service.error());
    if (service->live) {
        if (auto closed = platform.webviews().close(service->identity.label()); !closed)
            return fail(tr_format("failed to hibernate service webview: {error}", { { "error", closed.error() } }));
    }
    return runtime_snapshot(service->identity, status::cold, false, service->data_dir);
}

Result<ServiceRuntime> try_hibernate_service(platform::Platform& platform, const std::string& id)
{
    auto service = find_service(platform, id);
    if (!service)
        return std::unexpected(service.error());
    if (service->live) {
        auto outcome = platform.webviews().try_close(service->identity.label());
        if (!outcome)
            return fail(tr_format("failed to hibernate service webview: {error}", { { "error", outcome.error() } }));
        // A kept page is a success, not an error, so the caller has to read the status to learn
        // that the webview is still open.
        if (*outcome == platform::CloseOutcome::kept)
            return runtime_snapshot(service->identity, status::warm_kept, false, service->data_dir);
    }
    return runtime_snapshot(service->identity, status::cold, false, service->data_dir);
}

Result<> hibernate_all_services(platform::Platform& platform)
{
    auto& webviews = platform.webviews();
    for (const auto& label : webviews.labels()) {
        if (!is_service_label(label))
            continue;
        // Returning here leaves the webviews closed earlier in the loop closed, and those after it
        // open.
        if (auto closed = webviews.close(label); !closed)
            return fail(
                tr_format("failed to close {label}: {error}", { { "label", label }, { "error", closed.error() } }));
    }
    return {};
}

} // namespace corvane::services
