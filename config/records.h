#pragma once

// The whole persistent configuration: plain value records that own their children and
// refer to each other only by id text. Each record lists its JSON keys once, in declaration
// order, which is the order the writers emit them (see json/json.h).
//
// Reading fills in nothing but an absent `endpoint`, and checks no ids, addresses or ranges:
// validate_config (config/validation.h) does that after every read and before every write.

#include "json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::config {

struct Workspace {
    std::string id;
    std::string name;
    std::string color;

    bool operator==(const Workspace&) const = default;

    static constexpr std::string_view json_name = "Workspace";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &Workspace::id), json::field("name", &Workspace::name),
            json::field("color", &Workspace::color) };
    }
};

struct HibernationPolicy {
    // Seconds a parked service may stay warm before the page hibernates it.
    std::uint64_t suspend_after_seconds { 0 };
    // When set, leaving the service neither parks it nor starts its idle timer.
    bool keep_warm { false };

    bool operator==(const HibernationPolicy&) const = default;

    static constexpr std::string_view json_name = "HibernationPolicy";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("suspendAfterSeconds", &HibernationPolicy::suspend_after_seconds),
            json::field("keepWarm", &HibernationPolicy::keep_warm) };
    }
};

struct ServiceDefinition {
    std::string id;
    std::string workspace_id;
    std::string name;
    // Kept exactly as written; validation parses it but never stores the normalised form.
    std::string url;
    std::string icon_text;
    std::string color;
    std::uint32_t unread_count { 0 };
    std::uint32_t sort_order { 0 };
    HibernationPolicy hibernation;

    bool operator==(const ServiceDefinition&) const = default;

    static constexpr std::string_view json_name = "ServiceDefinition";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceDefinition::id),
            json::field("workspaceId", &ServiceDefinition::workspace_id), json::field("name", &ServiceDefinition::name),
            json::field("url", &ServiceDefinition::url), json::field("iconText", &ServiceDefinition::icon_text),
            json::field("color", &ServiceDefinition::color),
            json::field("unreadCount", &ServiceDefinition::unread_count),
            json::field("sortOrder", &ServiceDefinition::sort_order),
            json::field("hibernation", &ServiceDefinition::hibernation) };
    }
};

struct ResourceSettings {
    std::uint64_t global_suspend_after_seconds { 0 };
    std::uint64_t warm_service_limit { 0 };
    bool destroy_on_workspace_switch { false };

    bool operator==(const ResourceSettings&) const = default;

    static constexpr std::string_view json_name = "ResourceSettings";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("globalSuspendAfterSeconds", &ResourceSettings::global_suspend_after_seconds),
            json::field("warmServiceLimit", &ResourceSettings::warm_service_limit),
            json::field("destroyOnWorkspaceSwitch", &ResourceSettings::destroy_on_workspace_switch) };
    }
};

// Shown by the page, never acted on; validation keeps it switched off.
struct CloudSyncSettings {
    bool enabled { false };
    // Absent or null in the file means none; written as null.
    std::optional<std::string> endpoint;
    bool sync_workspace_metadata_only { true };

    bool operator==(const CloudSyncSettings&) const = default;

    static constexpr std::string_view json_name = "CloudSyncSettings";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("enabled", &CloudSyncSettings::enabled),
            json::field("endpoint", &CloudSyncSettings::endpoint),
            json::field("syncWorkspaceMetadataOnly", &CloudSyncSettings::sync_workspace_metadata_only) };
    }
};

// Statements of where login sessions live and what is never written to the configuration.
struct SecuritySettings {
    std::string local_session_boundary;
    std::string sensitive_data_policy;

    bool operator==(const SecuritySettings&) const = default;

    static constexpr std::string_view json_name = "SecuritySettings";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("localSessionBoundary", &SecuritySettings::local_session_boundary),
            json::field("sensitiveDataPolicy", &SecuritySettings::sensitive_data_policy) };
    }
};

struct AppSettings {
    bool launch_services_on_start { false };
    // Carried through unchanged; nothing acts on it.
    bool background_mode { false };
    ResourceSettings resource;
    CloudSyncSettings cloud_sync;
    SecuritySettings security;

    bool operator==(const AppSettings&) const = default;

    static constexpr std::string_view json_name = "AppSettings";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("launchServicesOnStart", &AppSettings::launch_services_on_start),
            json::field("backgroundMode", &AppSettings::background_mode),
            json::field("resource", &AppSettings::resource), json::field("cloudSync", &AppSettings::cloud_sync),
            json::field("security", &AppSettings::security) };
    }
};

// The top-level object of workspaces.json.
struct AppConfig {
    // Format version; carried through, neither tested nor migrated.
    std::uint16_t version { 0 };
    std::string active_workspace_id;
    std::string active_service_id;
    std::vector<Workspace> workspaces;
    std::vector<ServiceDefinition> services;
    AppSettings settings;

    bool operator==(const AppConfig&) const = default;

    static constexpr std::string_view json_name = "AppConfig";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("version", &AppConfig::version),
            json::field("activeWorkspaceId", &AppConfig::active_workspace_id),
            json::field("activeServiceId", &AppConfig::active_service_id),
            json::field("workspaces", &AppConfig::workspaces), json::field("services", &AppConfig::services),
            json::field("settings", &AppConfig::settings) };
    }
};

} // namespace corvane::config
