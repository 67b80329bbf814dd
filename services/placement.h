#pragma once

// Putting service webviews on screen and taking them off it without destroying them. Every
// command answers a snapshot or the message of the first step that failed; no step is undone
// (the table of what a failure leaves behind is part of each command's contract).
//
// The service commands refuse an id that a saved configuration could not hold, before any
// side effect: an empty id would make the webview root itself a service's data directory,
// and two ids that differ only in replaced characters would share one webview and one login
// store.
//
// Call only on the UI thread.

#include "base/result.h"
#include "platform/platform.h"
#include "services/identity.h"
#include "services/runtime.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::services {

// A position of at least 0 and a size of at least 320 x 240; NaN becomes the lower bound.
ServiceBounds clamp_bounds(const ServiceBounds& bounds);

// May a service webview that started at `start_origin` go to `target`? Any https address,
// http only within the start origin, no other scheme.
bool navigation_allowed(std::string_view start_origin, std::string_view target);

// The check of a window that a service's page opens by script (a sign-in popup). It may go
// where its service may go, and where a service started at the popup's first address may go:
// a sign-in provider lives on an origin of its own, and its pages send the popup back to the
// service's origin at the end. A first address that is not http or https adds nothing.
platform::NavigationCheck popup_navigation_check(std::string_view start_origin, std::string_view first_address);

// Brings one service to the front over `window` (the caller's window): hides every other
// service webview, then creates the service's webview (cold start) or moves, sizes, shows and
// focuses the live one (warm start).
Result<ServiceRuntime> show_service(platform::Platform& platform, std::string_view window, const ServiceLaunch& launch);

// Starts a service out of sight, for a look at what it has to tell (its unread count): a cold
// start as show_service makes one, except that the new webview is hidden at once and no other
// webview is touched. A service that runs already is left as it is. Answers "warm-hidden",
// with `coldStart` true when the webview was made.
Result<ServiceRuntime> start_service_hidden(
    platform::Platform& platform, std::string_view window, const ServiceLaunch& launch);

// Hides the service's webview and keeps it running.
Result<ServiceRuntime> park_service(platform::Platform& platform, const std::string& id);

// Moves and sizes the service's live webview; its visibility stays as it is.
Result<ServiceRuntime> resize_service(platform::Platform& platform, const std::string& id, const ServiceBounds& bounds);

// The service a command acts on: its identity, its data directory, and whether it has a live
// webview.
struct ServiceTarget {
    ServiceIdentity identity;
    std::filesystem::path data_dir;
    bool live = false;
};

// Makes the service's identity from the command's id (refusing an id the configuration's id
// rule would not admit, with that rule's message), then works out its data directory (creating
// the webview root, not the service's own folder) and looks up its webview.
Result<ServiceTarget> find_service(platform::Platform& platform, std::string_view id);

} // namespace corvane::services
