#pragma once

// Who a service is to the host: an id that the configuration's id rule admits, and what the
// id names, the label of the service's webview, its data directory and its website data store.
// Only validation makes an identity, so holding one shows that the id could stand in a saved
// configuration; two different identities never share a label, a data directory or a store.
// The commands take the id as the page sends it and turn it into an identity once, at their
// entry; below that, nothing works a label or a folder out of a raw id again.

#include "base/paths.h"
#include "base/result.h"
#include "platform/platform.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::services {

class ServiceIdentity {
public:
    // The identity of `id`, or the id rule's message ("service id must be 1-64 characters",
    // "service id '...' must contain only ...") when the id is not one a configuration could hold.
    static Result<ServiceIdentity> from_id(std::string_view id);

    // The service whose webview carries `label`; none for a label of any other webview (the
    // shell page's own among them) and for a service label that no valid id gives.
    static std::optional<ServiceIdentity> from_label(std::string_view label);

    // The id exactly as it was given.
    const std::string& id() const { return m_id; }

    // The label of the service's webview: the service label prefix and the safe id.
    const std::string& label() const { return m_label; }

    // The name of the service's data directory in the webview root. For an id the rule admits
    // it is the id itself, since the rule admits no character that the safe form replaces.
    std::string_view safe_id() const;

    // The service's data directory in the webview root. Creates the webview root when it is
    // missing, not the service's own folder. UI thread only.
    Result<std::filesystem::path> data_dir(const base::PathResolver& paths) const;

    // The 16 bytes that select the service's own persistent website data store.
    const platform::DataStoreIdentifier& store_identifier() const { return m_store_identifier; }

    bool operator==(const ServiceIdentity&) const = default;

private:
    explicit ServiceIdentity(std::string id);

    std::string m_id;
    std::string m_label;
    platform::DataStoreIdentifier m_store_identifier;
};

// The id with every character other than an ASCII letter, digit or "-" replaced by one "_"
// (one per character, however many bytes it takes in UTF-8). Defined for any text, so that
// what an id that the rule refuses would have collided with can be told.
std::string safe_service_id(std::string_view id);

// The service label prefix and the safe id: the label a webview of this id would carry.
std::string service_label(std::string_view id);

// Whether a webview label belongs to a service webview (and not, say, the shell page's own).
bool is_service_label(std::string_view label);

} // namespace corvane::services
