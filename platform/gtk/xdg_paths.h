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
    // Disposable caches (service webviews' HTTP caches); never holds anything that must last.
    Result<std::filesystem::path> app_cache_dir() const;

private:
    std::string m_identifier;
};

} // namespace corvane::platform::gtk
