#pragma once

// The records that cross the command bridge for the service commands. The host keeps no
// table of services: a service is live exactly when the platform's webview list holds a
// webview under its label (see identity.h).

#include "services/identity.h"
#include "json/json.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

namespace corvane::services {

// Where a service webview lies, in logical units relative to the main window's content area.
struct ServiceBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ServiceBounds&) const = default;

    static constexpr std::string_view json_name = "ServiceBounds";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("x", &ServiceBounds::x), json::field("y", &ServiceBounds::y),
            json::field("width", &ServiceBounds::width), json::field("height", &ServiceBounds::height) };
    }
};

// What the page sends to bring a service to the front.
struct ServiceLaunch {
    std::string id;
    std::string name; // required on input, not used by the host
    std::string url;
    ServiceBounds bounds;

    bool operator==(const ServiceLaunch&) const = default;

    static constexpr std::string_view json_name = "ServiceLaunch";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceLaunch::id), json::field("name", &ServiceLaunch::name),
            json::field("url", &ServiceLaunch::url), json::field("bounds", &ServiceLaunch::bounds) };
    }
};

// The status values of a ServiceRuntime: what the command did, not how the webview looks.
namespace status {
inline constexpr std::string_view active_cold = "active-cold";
inline constexpr std::string_view active_warm = "active-warm";
inline constexpr std::string_view warm_hidden = "warm-hidden";
inline constexpr std::string_view active_resized = "active-resized";
inline constexpr std::string_view cold = "cold";
// A hibernation the hub asked for by itself was refused by the page, which asked to stay (it
// holds something the user would lose); the webview runs on, hidden.
inline constexpr std::string_view warm_kept = "warm-kept";
inline constexpr std::array all = { active_cold, active_warm, warm_hidden, active_resized, cold, warm_kept };
} // namespace status

// What a service command did, built as the command's last step and kept nowhere.
struct ServiceRuntime {
    std::string id;
    std::string label;
    std::string status;
    bool coldStart = false;
    std::string dataDir;
    json::uint128 timestampMs = 0;

    bool operator==(const ServiceRuntime&) const = default;

    static constexpr std::string_view json_name = "ServiceRuntime";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceRuntime::id), json::field("label", &ServiceRuntime::label),
            json::field("status", &ServiceRuntime::status, status::all),
            json::field("coldStart", &ServiceRuntime::coldStart), json::field("dataDir", &ServiceRuntime::dataDir),
            json::field("timestampMs", &ServiceRuntime::timestampMs) };
    }
};

// A path as text, with byte sequences that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Whole milliseconds since the Unix epoch, fractions dropped; 0 for a time before the epoch.
json::uint128 epoch_milliseconds(std::chrono::system_clock::time_point time);

// The snapshot a service command answers with: the service's id and label, what the command
// did, and its data directory. Reads the wall clock (or `clock`, for tests).
ServiceRuntime runtime_snapshot(const ServiceIdentity& service, std::string_view status, bool cold_start,
    const std::filesystem::path& data_dir, const WallClock& clock = {});

} // namespace corvane::services
