/*
 * Creates, shows, hides and resizes the webviews of services, and decides which addresses their
 * pages and popups may open. A launch is first resolved into identity, address and data directory;
 * then a service without a webview gets a new one, while a live one is reused with its page
 * intact. Operations that take only an id go through find_service instead. No state is kept here:
 * whether a service is live is asked of the platform on each call.
 */
#include "services/placement.h"

#include "base/messages.h"
#include "config/validation.h"
#include "services/preferences.h"
#include "services/web_data.h"
#include "url/url.h"

#include <cmath>

namespace corvane::services {

namespace {

// A value that is not a number compares false and so becomes the lower bound.
double at_least(double value, double lower) { return value > lower ? value : lower; }

// The cold start of a service: its data directory, then its webview over `window`, shown.
Result<> add_service_webview(platform::Platform& platform, std::string_view window, const ServiceIdentity& service,
    std::string_view id, const url::Url& url, const std::filesystem::path& data_dir, const ServiceBounds& bounds)
{
    cancel_removal(data_dir);
    // ServiceIdentity::data_dir creates at most the webview root, so the service's own folder is
    // made here, before the webview is given its path.
    if (auto created = create_private_directory(data_dir); !created)
        return fail(tr_format("failed to create service data directory: {error}", { { "error", created.error() } }));
    platform::ChildWebview settings;
    settings.label = service.label();
    settings.parent = std::string(window);
    settings.url = url.href();
    settings.position = { bounds.x, bounds.y };
    settings.size = { bounds.width, bounds.height };
    settings.data_directory = data_dir;
    settings.data_store_identifier = service.store_identifier();
    // The check keeps its own copy of the start origin for the webview's whole life.
    settings.navigation_check
        = [origin = url.origin()](std::string_view target) { return navigation_allowed(origin, target); };
    // Called with a popup's first address, this returns a further check for that popup's own
    // navigations.
    settings.popup_navigation_check
        = [origin = url.origin()](std::string_view first) { return popup_navigation_check(origin, first); };
    // Taken when the webview is made; later changes reach a running one through
    // apply_to_running_services.
    settings.preferences = webview_preferences(platform.paths(), id);
    if (auto added = platform.webviews().add_child(settings); !added)
        return fail(tr_format("failed to create service webview: {error}", { { "error", added.error() } }));
    return {};
}

} // namespace

// Raises each value to its minimum and sets no upper limit. For example x -10, y 20, width 200,
// height 600 become 0, 20, 320, 600.
ServiceBounds clamp_bounds(const ServiceBounds& bounds)
{
    return { at_least(bounds.x, 0), at_least(bounds.y, 0), at_least(bounds.width, 320), at_least(bounds.height, 240) };
}

// Decides whether a page that started on `start_origin` may go to `target`. Text that does not
// parse and schemes other than http and https are refused. Any https address passes, whatever its
// origin, so the origin comparison matters for plain http: a service started on http may move
// within its own origin, but not to http on another host or port.
bool navigation_allowed(std::string_view start_origin, std::string_view target)
{
    auto url = url::parse_url(target);
    if (!url)
        return false;
    auto scheme = url->scheme();
    if (scheme != "http" && scheme != "https")
        return false;
    if (url->origin() == start_origin)
        return true;
    return scheme == "https";
}

// Builds the check for one popup, which accepts what the service may open and also what a page
// started at the popup's first address may open. A popup that begins on plain http at another host
// can therefore stay on that origin, though the service's own page could not go there. A first
// address such as about:blank adds nothing, and the service's rule alone applies.
platform::NavigationCheck popup_navigation_check(std::string_view start_origin, std::string_view first_address)
{
    std::string popup_origin;
    if (auto first = url::parse_url(first_address); first && (first->scheme() == "http" || first->scheme() == "https"))
        popup_origin = first->origin();
    // The origins are captured as owned strings because the check outlives the views passed in.
    return [service = std::string(start_origin), popup_origin](std::string_view target) {
        return navigation_allowed(service, target)
            || (!popup_origin.empty() && navigation_allowed(popup_origin, target));
    };
}

Result<ServiceTarget> find_service(platform::Platform& platform, std::string_view id)
{
    auto identity = ServiceIdentity::from_id(id);
    if (!identity)
        return std::unexpected(std::move(identity.error()));
    auto data_dir = identity->data_dir(platform.paths());
    if (!data_dir)
        return std::unexpected(std::move(data_dir.error()));
    // Read before the identity is moved into the result, since the label lives inside it. The flag
    // holds for this moment and does not follow later closes.
    bool live = platform.webviews().exists(identity->label());
    return ServiceTarget { std::move(*identity), std::move(*data_dir), live };
}

namespace {

// What a launch names, checked before anything changes: the service, its address, its folder.
struct ResolvedLaunch {
    ServiceIdentity service;
    url::Url url;
    // Only a path at this point; the folder itself may not exist until the cold start creates it.
    std::filesystem::path data_dir;
};

// Touches no webview, so a refused id or address leaves the service on screen as it was. The data
// directory comes last because asking for it may create the webview root.
Result<ResolvedLaunch> resolve_launch(platform::Platform& platform, const ServiceLaunch& launch)
{
    auto service = ServiceIdentity::from_id(launch.id);
    if (!service)
        return std::unexpected(std::move(service.error()));
    auto url = config::validated_url(launch.url);
    if (!url)
        return std::unexpected(url.error());
    auto data_dir = service->data_dir(platform.paths());
    if (!data_dir)
        return std::unexpected(std::move(data_dir.error()));
    return ResolvedLaunch { std::move(*service), std::move(*url), std::move(*data_dir) };
}

} // namespace

// Brings one service to the front by hiding the others, then starting or reusing its own webview.
// A failure partway is returned without undoing earlier steps, so services already hidden stay
// hidden.
Result<ServiceRuntime> show_service(platform::Platform& platform, std::string_view window, const ServiceLaunch& launch)
{
    auto resolved = resolve_launch(platform, launch);
    if (!resolved)
        return std::unexpected(std::move(resolved.error()));
    // These names refer into `resolved`, which must stay alive and unmoved until the function
    // returns.
    const auto& [service, url, data_dir] = *resolved;
    const auto& label = service.label();

    auto& webviews = platform.webviews();
    for (const auto& other : webviews.labels()) {
        // The requested service is skipped so that a page already in view is not hidden and shown
        // again.
        if (!is_service_label(other) || other == label)
            continue;
        if (auto hidden = webviews.hide(other); !hidden)
            return fail(tr_format("failed to hide inactive service {label}: {error}",
                { { "label", other }, { "error", hidden.error() } }));
    }

    bool live = webviews.exists(label);
    auto bounds = clamp_bounds(launch.bounds);
    platform::LogicalPosition position { bounds.x, bounds.y };
    platform::LogicalSize size { bounds.width, bounds.height };

    if (!live) {
        if (auto added = add_service_webview(platform, window, service, launch.id, url, data_dir, bounds); !added)
            return std::unexpected(added.error());
        // The keyboard goes with the service, as on a warm start: the webview that had it is
        // hidden now, and keys pressed after this open must reach the new page and the hub.
        if (auto focused = webviews.focus(label); !focused)
            return fail(tr_format("failed to focus service webview: {error}", { { "error", focused.error() } }));
        // The flag is true only here and at the end of start_service_hidden, the two paths that
        // have just made a webview.
        return runtime_snapshot(service, status::active_cold, true, data_dir);
    }

    // A live webview keeps its page: the address is checked above but loaded only on a cold start.
    if (auto moved = webviews.set_position(label, position); !moved)
        return fail(tr_format("failed to position service webview: {error}", { { "error", moved.error() } }));
    if (auto sized = webviews.set_size(label, size); !sized)
        return fail(tr_format("failed to size service webview: {error}", { { "error", sized.error() } }));
    // Shown after the move and resize, so the page does not first appear at its old bounds.
    if (auto shown = webviews.show(label); !shown)
        return fail(tr_format("failed to show service webview: {error}", { { "error", shown.error() } }));
    if (auto focused = webviews.focus(label); !focused)
        return fail(tr_format("failed to focus service webview: {error}", { { "error", focused.error() } }));
    return runtime_snapshot(service, status::active_warm, false, data_dir);
}

// Loads a service in the background: other services are not hidden and focus is not requested,
// unlike in show_service.
Result<ServiceRuntime> start_service_hidden(
    platform::Platform& platform, std::string_view window, const ServiceLaunch& launch)
{
    auto resolved = resolve_launch(platform, launch);
    if (!resolved)
        return std::unexpected(std::move(resolved.error()));
    const auto& [service, url, data_dir] = *resolved;
    auto& webviews = platform.webviews();
    // An existing webview is left as it is; the launch's address and bounds are not applied to it.
    if (webviews.exists(service.label()))
        return runtime_snapshot(service, status::warm_hidden, false, data_dir);
    if (auto added
        = add_service_webview(platform, window, service, launch.id, url, data_dir, clamp_bounds(launch.bounds));
        !added)
        return std::unexpected(added.error());
    // Made and hidden within one turn of the event loop, so it is never drawn.
    if (auto hidden = webviews.hide(service.label()); !hidden)
        return fail(tr_format("failed to hide service webview: {error}", { { "error", hidden.error() } }));
    return runtime_snapshot(service, status::warm_hidden, true, data_dir);
}

// Hides the webview but keeps its page loaded, so the next show_service takes the warm path. A
// service without a webview is answered as cold, not as an error.
Result<ServiceRuntime> park_service(platform::Platform& platform, const std::string& id)
{
    auto service = find_service(platform, id);
    if (!service)
        return std::unexpected(service.error());
    if (!service->live)
        return runtime_snapshot(service->identity, status::cold, false, service->data_dir);
    if (auto hidden = platform.webviews().hide(service->identity.label()); !hidden)
        return fail(tr_format("failed to hide service webview: {error}", { { "error", hidden.error() } }));
    return runtime_snapshot(service->identity, status::warm_hidden, false, service->data_dir);
}

Result<ServiceRuntime> resize_service(platform::Platform& platform, const std::string& id, const ServiceBounds& bounds)
{
    auto service = find_service(platform, id);
    if (!service)
        return std::unexpected(service.error());
    // Without a webview the bounds are not remembered; the next launch brings its own.
    if (!service->live)
        return runtime_snapshot(service->identity, status::cold, false, service->data_dir);
    auto& webviews = platform.webviews();
    auto clamped = clamp_bounds(bounds);
    if (auto moved = webviews.set_position(service->identity.label(), { clamped.x, clamped.y }); !moved)
        return fail(tr_format("failed to position service webview: {error}", { { "error", moved.error() } }));
    // If sizing fails, the new position set just before stays in force.
    if (auto sized = webviews.set_size(service->identity.label(), { clamped.width, clamped.height }); !sized)
        return fail(tr_format("failed to size service webview: {error}", { { "error", sized.error() } }));
    return runtime_snapshot(service->identity, status::active_resized, false, service->data_dir);
}

} // namespace corvane::services
