#pragma once

// Where each service keeps its web data: the webview root under the application data folder,
// one data directory per service, and the 16-byte identifier of its persistent website data
// store. Cookies and login state live there and never in workspaces.json.
//
// The webview root and the service directories are created private to the user (mode 0700)
// when this code creates them: they hold every service's login state, which no other account
// on the machine should read. Directories that already exist keep their mode. Only
// remove_service_data deletes a service's directory, when the user removes the service.
//
// Call only on the UI thread.

#include "base/paths.h"
#include "base/result.h"
#include "platform/platform.h"
#include "json/json.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

namespace corvane::services {

// The answer of storage_locations.
struct StorageLocations {
    std::string configFile;
    std::string webviewRoot;
    std::string sessionPolicy;

    bool operator==(const StorageLocations&) const = default;

    static constexpr std::string_view json_name = "StorageLocations";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("configFile", &StorageLocations::configFile),
            json::field("webviewRoot", &StorageLocations::webviewRoot),
            json::field("sessionPolicy", &StorageLocations::sessionPolicy) };
    }
};

inline constexpr std::string_view session_policy
    = "cookies and login sessions stay in per-service system WebView data directories; only workspace metadata "
      "is saved to JSON";

// Creates `dir` private to the user (0700) when it is missing, with its missing parents
// (those with the default mode). An existing directory is no failure and keeps its mode. The
// error is the operating system's description.
Result<> create_private_directory(const std::filesystem::path& dir);

// "webviews" in the application data folder, created when missing.
Result<std::filesystem::path> webview_root(const base::PathResolver& paths);

// The data store identifier of an id (ServiceIdentity carries it for a valid one): 64-bit
// FNV-1a of the raw id's bytes, little-endian, then its complement, little-endian.
platform::DataStoreIdentifier service_store_identifier(std::string_view id);

// Deletes a service's web data for good, as removing the service from the hub does: closes its
// webview when it has one, then deletes its data directory with everything in it (cookies and
// login state included) and the backend's disposable cache of it. The id must pass the
// configuration's id rule, so the folder deleted is always one folder directly inside the
// webview root, whatever the caller sends. Data that is already gone is no failure.
//
// The engine's processes that served the service end a moment after its webview and may write
// into the folder as they go, so the folder and cache are deleted again in a few passes over
// the next seconds (platform run_later). A marker beside the folder ("<folder>.removed") stands
// for the passes still due: cancel_removal drops it when the service is started again, so that
// no pass touches the new service's data, and finish_removals completes at the next start what
// a quit cut short.
Result<> remove_service_data(platform::Platform& platform, std::string_view id);

// Called before a service's data directory is made for a new webview: no pass of an earlier
// removal deletes it any more.
void cancel_removal(const std::filesystem::path& data_dir);

// At start: deletes the folders (and caches) of removals whose passes a quit cut short.
// Failures are dropped; what is left stays marked for the next start.
void finish_removals(platform::Platform& platform);

// The storage_locations command: the configuration file's path and the webview root (both
// folders created when missing).
Result<StorageLocations> storage_locations(platform::Platform& platform);

} // namespace corvane::services
