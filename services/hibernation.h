#pragma once

// Giving back what a service webview holds in memory: its webview is closed, while its data
// directory and website data store stay on disk, so the next show is a cold start on the same
// login state. Call only on the UI thread.

#include "base/result.h"
#include "platform/platform.h"
#include "services/runtime.h"

#include <string>

namespace corvane::services {

// Closes the service's webview when it has one; answers status "cold" either way.
Result<ServiceRuntime> hibernate_service(platform::Platform& platform, const std::string& id);

// The hibernation the hub starts by itself (an idle time ran out, memory is short): the page
// is asked first, as a browser asks a closing tab. A page that asks to stay is kept and the
// answer's status is "warm-kept"; otherwise as hibernate_service.
Result<ServiceRuntime> try_hibernate_service(platform::Platform& platform, const std::string& id);

// Closes every service webview, stopping at the first close that fails; the shell page's
// own webview and any other non-service webview are left alone.
Result<> hibernate_all_services(platform::Platform& platform);

} // namespace corvane::services
