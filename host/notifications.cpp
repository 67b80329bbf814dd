#include "host/notifications.h"

#include "config/config_files.h"
#include "host/bridge.h"
#include "host/permissions.h"
#include "host/untrusted_text.h"
#include "host/window.h"

#include <algorithm>

namespace corvane::host {

namespace {

// The name the user gave the service, or its id when the configuration cannot be read. The
// file is only read here: a notification never writes the configuration.
std::string service_name(const base::PathResolver& paths, const services::ServiceIdentity& service)
{
    auto path = config::config_path(paths);
    if (!path)
        return service.id();
    auto config = config::read_config_file(*path);
    if (!config)
        return service.id();
    auto found = std::find_if(config->services.begin(), config->services.end(),
        [&](const config::ServiceDefinition& definition) { return definition.id == service.id(); });
    return found == config->services.end() || found->name.empty() ? service.id() : found->name;
}

} // namespace

std::string notification_summary(std::string_view service_name, std::string_view page_title)
{
    if (page_title.empty())
        return std::string(service_name);
    return std::string(service_name) + ": " + std::string(page_title);
}

void on_notification_shown(
    platform::Platform& platform, const services::ServiceIdentity& service, const platform::NotificationShown& shown)
{
    auto& paths = platform.paths();
    auto decision = recorded_decision(paths, service.id(), platform::PermissionKind::notifications);
    if (!decision) {
        // The page showed one before it asked: ask now; this one is dropped all the same.
        (void)emit(platform, PermissionRequest { service.id(), 0, std::string(config::permission_notifications) });
        return;
    }
    if (*decision != platform::PermissionAnswer::allow)
        return;
    (void)emit(platform, ServiceNotified { service.id() });

    // Mute and do-not-disturb hold the desktop back; read now, so that a switch made a moment
    // ago counts. A decision on record came from a readable file, so this read sees it too.
    auto preferences = config::load_preferences(paths);
    if (!preferences || preferences->do_not_disturb)
        return;
    if (const auto* own = config::find_service(*preferences, service.id()); own && own->muted)
        return;

    // Everything here came from the remote page (the name perhaps from an imported file):
    // plain and capped before it leaves.
    platform::DesktopNotification notification;
    notification.summary = notification_summary(desktop_text(service_name(paths, service)), desktop_text(shown.title));
    notification.body = desktop_text(shown.body);
    (void)platform.webviews().deliver_notification(service.label(), shown.notification_id, notification);
}

void on_hub_notification_shown(platform::Platform& platform, const platform::NotificationShown& shown)
{
    auto preferences = config::load_preferences(platform.paths());
    if (!preferences || preferences->do_not_disturb)
        return;
    platform::DesktopNotification notification;
    notification.summary = desktop_text(shown.title);
    notification.body = desktop_text(shown.body);
    (void)platform.webviews().deliver_notification(main_window_label, shown.notification_id, notification);
}

void on_hub_notification_clicked(platform::Platform& platform) { (void)show_main_window(platform); }

void on_notification_clicked(platform::Platform& platform, const services::ServiceIdentity& service,
    const platform::NotificationClicked& clicked)
{
    (void)show_main_window(platform);
    (void)emit(platform, ServiceNotificationClicked { service.id() });
    (void)platform.webviews().click_notification(service.label(), clicked.notification_id);
}

} // namespace corvane::host
