#include "services/runtime.h"

#include "base/utf8.h"
#include "config/validation.h"

#include <cstdint>

namespace corvane::services {

namespace {

bool is_safe_ascii(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

} // namespace

std::string safe_service_id(std::string_view id)
{
    std::string safe;
    safe.reserve(id.size());
    for (std::size_t at = 0; at < id.size();) {
        auto sequence = base::utf8_sequence(id, at);
        auto c = static_cast<unsigned char>(id[at]);
        safe.push_back(sequence.length == 1 && is_safe_ascii(c) ? static_cast<char>(c) : '_');
        at += sequence.length;
    }
    return safe;
}

std::string service_label(std::string_view id) { return "svc_" + safe_service_id(id); }

bool is_service_label(std::string_view label) { return label.starts_with("svc_"); }

std::optional<std::string> service_id_of_label(std::string_view label)
{
    if (!is_service_label(label))
        return std::nullopt;
    std::string id(label.substr(4));
    if (!config::validate_id("service", id) || service_label(id) != label)
        return std::nullopt;
    return id;
}

std::string path_text(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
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
    if (since.count() < 0)
        return 0;
    auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(since).count();
    return static_cast<json::uint128>(static_cast<std::uint64_t>(milliseconds));
}

ServiceRuntime runtime_snapshot(std::string id, std::string label, std::string_view status, bool cold_start,
    const std::filesystem::path& data_dir, const WallClock& clock)
{
    ServiceRuntime runtime;
    runtime.id = std::move(id);
    runtime.label = std::move(label);
    runtime.status = std::string(status);
    runtime.coldStart = cold_start;
    runtime.dataDir = path_text(data_dir);
    runtime.timestampMs = epoch_milliseconds(clock ? clock() : std::chrono::system_clock::now());
    return runtime;
}

} // namespace corvane::services
