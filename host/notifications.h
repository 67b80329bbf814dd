#pragma once

// Notifications of service pages on their way to the desktop, and the clicks on them on their
// way back. Whether one goes out is decided at the moment it is shown, from preferences.json
// (the service's permission, its mute, do-not-disturb), so a change made a moment ago applies
// at once. UI thread only.

#include "platform/platform.h"
#include "services/identity.h"
#include "json/json.h"

#include <string>
#include <string_view>

namespace corvane::host {

// The notification's heading on the desktop: the service's name, then the page's own title.
std::string notification_summary(std::string_view service_name, std::string_view page_title);

// A service page shows a notification. Without the user's permission on record it goes
// nowhere (and a service not asked yet is asked); with it, the shell page hears of it
// ("service-notified", for its activity mark) and, unless the service is muted or
// do-not-disturb is on, the desktop shows it under the service's name.
void on_notification_shown(
    platform::Platform& platform, const services::ServiceIdentity& service, const platform::NotificationShown& shown);

// The user clicked a service's notification: the main window comes forward, the shell page
// opens the service ("service-notification-clicked"), and the page inside receives the click.
void on_notification_clicked(platform::Platform& platform, const services::ServiceIdentity& service,
    const platform::NotificationClicked& clicked);

// A notification that the platform could tell no service's (one a service worker showed that no
// service, or more than one, holds, or the shell page's own): unless do-not-disturb is on, the
// desktop shows it under the hub's own name, with its own title, and a click on it brings the
// main window forward. It comes with the shell page's label.
void on_hub_notification_shown(platform::Platform& platform, const platform::NotificationShown& shown);
void on_hub_notification_clicked(platform::Platform& platform);

// A service page showed a notification that its permission allows (whether or not mute or
// do-not-disturb kept it from the desktop): a sign of activity on the service.
struct ServiceNotified {
    std::string id;
    static constexpr std::string_view json_name = "ServiceNotified";
    static constexpr auto json_fields() { return std::tuple { json::field("id", &ServiceNotified::id) }; }
};

// The user clicked a service's notification on the desktop: the page opens that service.
struct ServiceNotificationClicked {
    std::string id;
    static constexpr std::string_view json_name = "ServiceNotificationClicked";
    static constexpr auto json_fields() { return std::tuple { json::field("id", &ServiceNotificationClicked::id) }; }
};

} // namespace corvane::host
