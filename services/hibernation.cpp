#include "services/hibernation.h"

#include "services/placement.h"
#include "services/storage.h"

namespace corvane::services {

Result<ServiceRuntime> hibernate_service(platform::Platform& platform, const std::string& id)
{
    if (auto checked = check_service_id(id); !checked)
        return std::unexpected(checked.error());
    auto data_dir = service_data_dir(platform.paths(), id);
    if (!data_dir)
        return std::unexpected(data_dir.error());
    auto label = service_label(id);
    auto& webviews = platform.webviews();
    if (webviews.exists(label)) {
        if (auto closed = webviews.close(label); !closed)
            return fail("failed to hibernate service webview: " + closed.error());
    }
    return runtime_snapshot(id, label, status::cold, false, *data_dir);
}

Result<> hibernate_all_services(platform::Platform& platform)
{
    auto& webviews = platform.webviews();
    for (const auto& label : webviews.labels()) {
        if (!is_service_label(label))
            continue;
        if (auto closed = webviews.close(label); !closed)
            return fail("failed to close " + label + ": " + closed.error());
    }
    return {};
}

} // namespace corvane::services
