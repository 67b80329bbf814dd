/*
 * Turns a service's identity, a command's outcome, a path and a clock reading into the record the
 * page receives; runtime_snapshot uses the two conversions above it.
 */
#include "services/runtime.h"

#include "base/utf8.h"

#include <cstdint>

namespace corvane::services {

std::string path_text(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    // The header has no increment: the sequence's length moves `at` on, for valid and invalid
    // input alike. A replacement takes three bytes, so the text can outgrow the reserved size.
    for (std::size_t at = 0; at < bytes.size();) {
        auto sequence = base::utf8_sequence(bytes, at);
        if (sequence.valid)
            text.append(bytes, at, sequence.length);
        else
            text.append("\xEF\xBF\xBD");
        at += sequence.length;
    }
    return text;
}

json::uint128 epoch_milliseconds(std::chrono::system_clock::time_point time)
{
    auto since = time.time_since_epoch();
    // A negative count would turn into a huge number in the unsigned cast below.
    if (since.count() < 0)
        return 0;
    auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(since).count();
    return static_cast<json::uint128>(static_cast<std::uint64_t>(milliseconds));
}

ServiceRuntime runtime_snapshot(const ServiceIdentity& service, std::string_view status, bool cold_start,
    const std::filesystem::path& data_dir, const WallClock& clock)
{
    ServiceRuntime runtime;
    runtime.id = service.id();
    runtime.label = service.label();
    runtime.status = std::string(status);
    runtime.coldStart = cold_start;
    runtime.dataDir = path_text(data_dir);
    // An empty std::function tests false, so the default argument selects the system clock.
    runtime.timestampMs = epoch_milliseconds(clock ? clock() : std::chrono::system_clock::now());
    return runtime;
}

} // namespace corvane::services
