#include "config/validation.h"

#include "base/messages.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane::config {

namespace {

constexpr std::uint64_t s_min_suspend_seconds = 5;
constexpr std::uint64_t s_max_suspend_seconds = 3600;
constexpr std::uint64_t s_max_warm_services = 3;

std::uint64_t clamp_suspend_seconds(std::uint64_t seconds)
{
    return std::clamp(seconds, s_min_suspend_seconds, s_max_suspend_seconds);
}

bool is_id_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The address as a message may show it: a user name and password before the host become
// "***", so that a refusal never repeats a secret (on screen, in a banner, in a bug report).
// Written for text that may not parse: after the scheme's colon and any slashes, the part up
// to the first slash, backslash, "?" or "#" is the authority, and its last "@" ends the user part.
std::string shown_url(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return std::string(url);
    auto start = url.find_first_not_of("/\\", colon + 1);
    if (start == std::string_view::npos)
        return std::string(url);
    auto end = url.find_first_of("/\\?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

// The address parsed, with its scheme checked: validated_url without the check of the user part,
// whose message depends on who asks.
Result<url::Url> parsed_service_url(std::string_view url)
{
    auto parsed = url::parse_url(url);
    if (!parsed)
        return fail(tr_format(
            "invalid service URL '{url}': {error}", { { "url", shown_url(url) }, { "error", parsed.error() } }));
    auto scheme = parsed->scheme();
    if (scheme != "http" && scheme != "https")
        return fail(tr_format("service URL scheme '{scheme}' is not allowed", { { "scheme", scheme } }));
    return parsed;
}

// A user name or password in a service's address would be written to workspaces.json in the
// clear and sent with every request of the page: sign-in belongs in the page and its cookies.
bool has_credentials(const url::Url& url) { return !url.username().empty() || !url.password().empty(); }

// The ids met so far in one pass: a hash set with open addressing in one flat table of
// views into the record's own strings, sized for all of its ids at the start so that it
// never grows. A test costs one hash and nearly always one probe into a contiguous array.
// A node-based set follows a pointer into a separate allocation on every test; with many
// thousands of ids those miss the cache nearly every time, and the cost per service grows
// with the list.
class IdSet {
public:
    explicit IdSet(std::size_t capacity)
        : m_slots(std::bit_ceil(2 * capacity + 2))
    {
    }

    // Adds a non-empty id (an empty view marks a free slot); false when it is there already.
    // At most `capacity` ids are added, so free slots remain and probing ends.
    bool insert(std::string_view id)
    {
        std::size_t hash = std::hash<std::string_view> {}(id);
        for (std::size_t index = hash;; ++index) {
            Slot& slot = m_slots[index & (m_slots.size() - 1)];
            if (slot.id.empty()) {
                slot = { hash, id };
                return true;
            }
            if (slot.hash == hash && slot.id == id)
                return false;
        }
    }

    bool contains(std::string_view id) const
    {
        std::size_t hash = std::hash<std::string_view> {}(id);
        for (std::size_t index = hash;; ++index) {
            const Slot& slot = m_slots[index & (m_slots.size() - 1)];
            if (slot.id.empty())
                return false;
            if (slot.hash == hash && slot.id == id)
                return true;
        }
    }

private:
    struct Slot {
        std::size_t hash { 0 };
        std::string_view id;
    };
    std::vector<Slot> m_slots;
};

} // namespace

Result<> validate_id(std::string_view kind, std::string_view id)
{
    // The length is measured in bytes before the characters are looked at: every id that can
    // pass is ASCII, so bytes and characters agree for it.
    if (id.empty() || id.size() > 64)
        return fail(kind == "workspace" ? tr("workspace id must be 1-64 characters")
                                        : tr("service id must be 1-64 characters"));
    if (!std::all_of(id.begin(), id.end(), is_id_character))
        return fail(kind == "workspace"
                ? tr_format("workspace id '{id}' must contain only ASCII letters, numbers, dashes, or underscores",
                    { { "id", id } })
                : tr_format("service id '{id}' must contain only ASCII letters, numbers, dashes, or underscores",
                    { { "id", id } }));
    return {};
}

Result<url::Url> validated_url(std::string_view url)
{
    auto parsed = parsed_service_url(url);
    if (!parsed)
        return parsed;
    if (has_credentials(*parsed))
        return fail(
            tr_format("service URL '{url}' must not contain a user name or password", { { "url", shown_url(url) } }));
    return parsed;
}

Result<> validate_config(AppConfig& config)
{
    if (config.workspaces.empty())
        return fail(tr("at least one workspace is required"));
    if (config.services.empty())
        return fail(tr("at least one service is required"));

    // The views point into the record's own strings, which stay in place for this call: the
    // lists are not resized below.
    IdSet workspace_ids(config.workspaces.size());
    for (const auto& workspace : config.workspaces) {
        if (auto valid = validate_id("workspace", workspace.id); !valid)
            return valid;
        if (!workspace_ids.insert(workspace.id))
            return fail(tr_format("duplicate workspace id '{id}'", { { "id", workspace.id } }));
    }

    IdSet service_ids(config.services.size());
    for (auto& service : config.services) {
        if (auto valid = validate_id("service", service.id); !valid)
            return valid;
        if (!service_ids.insert(service.id))
            return fail(tr_format("duplicate service id '{id}'", { { "id", service.id } }));
        if (!workspace_ids.contains(service.workspace_id))
            return fail(tr_format("service '{id}' references missing workspace '{workspace}'",
                { { "id", service.id }, { "workspace", service.workspace_id } }));
        auto url = parsed_service_url(service.url);
        if (!url)
            return fail(std::move(url.error()));
        if (has_credentials(*url))
            return fail(tr_format(
                "service '{id}' URL must not contain a user name or password: sign in on the service's page instead",
                { { "id", service.id } }));
        service.hibernation.suspend_after_seconds = clamp_suspend_seconds(service.hibernation.suspend_after_seconds);
    }

    if (!workspace_ids.contains(config.active_workspace_id))
        config.active_workspace_id = config.workspaces.front().id;
    if (!service_ids.contains(config.active_service_id))
        config.active_service_id = config.services.front().id;

    auto& resource = config.settings.resource;
    resource.global_suspend_after_seconds = clamp_suspend_seconds(resource.global_suspend_after_seconds);
    resource.warm_service_limit = std::min(resource.warm_service_limit, s_max_warm_services);

    // Synchronisation is not built: whatever the file says, it stays off and metadata-only.
    config.settings.cloud_sync.enabled = false;
    config.settings.cloud_sync.sync_workspace_metadata_only = true;
    return {};
}

} // namespace corvane::config
