#pragma once

#include "base/result.h"

#include <filesystem>

namespace corvane::base {

// Where the application keeps its per-user folders. The desktop backend resolves them from
// the platform's conventions for the application identifier; tests point them at a temp
// folder. Call only on the UI thread.
class PathResolver {
public:
    virtual ~PathResolver() = default;

    // The per-user configuration folder of the application (it holds workspaces.json).
    // Not created here; an error text says why no folder can be named.
    virtual Result<std::filesystem::path> app_config_dir() const = 0;

    // The per-user data folder of the application (it holds the service web data).
    virtual Result<std::filesystem::path> app_data_dir() const = 0;

    // The desktop's per-user folder of programs started at login (not of this application
    // alone). Not created here. Resolvers of a desktop without one keep this answer.
    virtual Result<std::filesystem::path> autostart_dir() const
    {
        return fail("no folder of programs started at login is known");
    }
};

} // namespace corvane::base
