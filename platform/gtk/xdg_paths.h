#pragma once

// The per-user folders of the application on a freedesktop system: the XDG configuration,
// data and cache homes joined with the application identifier.

#include "base/paths.h"

#include <filesystem>
#include <string>

namespace corvane::platform::gtk {

class XdgPathResolver final : public base::PathResolver {
public:
    explicit XdgPathResolver(std::string identifier);

    Result<std::filesystem::path> app_config_dir() const override;
    Result<std::filesystem::path> app_data_dir() const override;
    // The configuration home's "autostart" folder, where session managers look for entries.
    Result<std::filesystem::path> autostart_dir() const override;
    // Disposable caches (service webviews' HTTP caches); never holds anything that must last.
    Result<std::filesystem::path> app_cache_dir() const;
    // Where a service webview keeps its disposable cache: the cache home's "services" folder,
    // named after the service's data directory.
    Result<std::filesystem::path> service_cache_dir(const std::filesystem::path& data_directory) const;
    // Deletes that folder with everything in it; a missing folder is no failure. Refuses a
    // data directory whose name could lead anywhere but one folder inside "services".
    Result<> remove_service_cache(const std::filesystem::path& data_directory) const;

private:
    std::string m_identifier;
};

} // namespace corvane::platform::gtk
