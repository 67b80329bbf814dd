#pragma once

// The engine's calls to the desktop's notification service that the hub takes on their way
// (worker_notifications.cpp): its Notify calls, told from the hub's own by a hint that only the
// hub's carry. Any thread: the bus's filter runs on its own.

#include <gio/gio.h>

namespace corvane::platform::gtk {

// The hint of the hub's own Notify calls, and the object the engine's are sent to instead.
inline constexpr const char* own_notification_hint = "x-corvane-hub";
inline constexpr const char* engine_notify_path = "/app/corvane/Corvane/EngineNotifications";

// A copy of `message` addressed to `own_name` (the hub's own name on the bus) at
// engine_notify_path, when it is a Notify call to the desktop's notification service (its object
// and interface, whoever owns its name) without the hub's hint; null for every other message,
// which goes its way unchanged.
GDBusMessage* redirected_engine_notify(GDBusMessage* message, const char* own_name);

} // namespace corvane::platform::gtk
