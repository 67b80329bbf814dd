#include "services/identity.h"

#include "base/utf8.h"
#include "config/validation.h"
#include "services/web_data.h"

namespace corvane::services {

namespace {

// The one place that says how a service webview's label starts; every other webview (the
// shell page's among them) has a label without it.
constexpr std::string_view s_label_prefix = "svc_";

bool is_safe_ascii(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

} // namespace

ServiceIdentity::ServiceIdentity(std::string id)
    : m_id(std::move(id))
    , m_label(service_label(m_id))
    , m_store_identifier(service_store_identifier(m_id))
{
}

Result<ServiceIdentity> ServiceIdentity::from_id(std::string_view id)
{
    if (auto valid = config::validate_id("service", id); !valid)
        return std::unexpected(std::move(valid.error()));
    return ServiceIdentity(std::string(id));
}

std::optional<ServiceIdentity> ServiceIdentity::from_label(std::string_view label)
{
    if (!is_service_label(label))
        return std::nullopt;
    // A valid id is its own safe form, so the rest of the label is the id itself; a label whose
    // rest the rule refuses was made from no valid id.
    auto identity = from_id(label.substr(s_label_prefix.size()));
    if (!identity)
        return std::nullopt;
    return std::move(*identity);
}

std::string_view ServiceIdentity::safe_id() const { return std::string_view(m_label).substr(s_label_prefix.size()); }

Result<std::filesystem::path> ServiceIdentity::data_dir(const base::PathResolver& paths) const
{
    auto root = webview_root(paths);
    if (!root)
        return root;
    return *root / safe_id();
}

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

std::string service_label(std::string_view id) { return std::string(s_label_prefix) + safe_service_id(id); }

bool is_service_label(std::string_view label) { return label.starts_with(s_label_prefix); }

} // namespace corvane::services
