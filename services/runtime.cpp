#include "services/runtime.h"

#include <cstdint>

namespace corvane::services {

namespace {

bool is_safe_ascii(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that starts at `text[at]`, when it is a well-formed one, and
// otherwise the length of its longest valid beginning (at least 1): that many bytes become one
// U+FFFD, the replacement the Unicode standard recommends.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence utf8_sequence(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return { 1, true };
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 2;
    } else if (lead == 0xED) {
        need = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        need = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else if (lead == 0xF4) {
        need = 3;
        high = 0x8F;
    } else {
        return { 1, false };
    }

    std::size_t length = 1;
    for (std::size_t i = 1; i <= need; ++i) {
        if (at + i >= text.size())
            return { length, false };
        auto c = static_cast<unsigned char>(text[at + i]);
        bool fits = i == 1 ? (c >= low && c <= high) : is_continuation(c);
        if (!fits)
            return { length, false };
        ++length;
    }
    return { length, true };
}

} // namespace

std::string safe_service_id(std::string_view id)
{
    std::string safe;
    safe.reserve(id.size());
    for (std::size_t at = 0; at < id.size();) {
        auto sequence = utf8_sequence(id, at);
        auto c = static_cast<unsigned char>(id[at]);
        safe.push_back(sequence.length == 1 && is_safe_ascii(c) ? static_cast<char>(c) : '_');
        at += sequence.length;
    }
    return safe;
}

std::string service_label(std::string_view id) { return "svc_" + safe_service_id(id); }

bool is_service_label(std::string_view label) { return label.starts_with("svc_"); }

std::string path_text(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        auto sequence = utf8_sequence(bytes, at);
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
