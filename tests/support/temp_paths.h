#pragma once

// A path resolver over a scratch folder, for tests of anything that finds its files through
// base::PathResolver. The folders are named but not created, as the desktop resolver
// does; either answer can be made to fail.

#include "base/paths.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::testing {

class TempPaths final : public base::PathResolver {
public:
    // <scratch>/config/app.corvane.Corvane
    std::filesystem::path config_dir() const { return m_scratch.path() / "config" / "app.corvane.Corvane"; }
    // <scratch>/data/app.corvane.Corvane
    std::filesystem::path data_dir() const { return m_scratch.path() / "data" / "app.corvane.Corvane"; }
    const std::filesystem::path& root() const { return m_scratch.path(); }

    // From now on the folder cannot be named; the resolver answers with this error.
    void fail_config_dir(std::string error) { m_config_error = std::move(error); }
    void fail_data_dir(std::string error) { m_data_error = std::move(error); }

    Result<std::filesystem::path> app_config_dir() const override
    {
        if (m_config_error)
            return fail(*m_config_error);
        return config_dir();
    }

    Result<std::filesystem::path> app_data_dir() const override
    {
        if (m_data_error)
            return fail(*m_data_error);
        return data_dir();
    }

private:
    ScratchDir m_scratch;
    std::optional<std::string> m_config_error;
    std::optional<std::string> m_data_error;
};

} // namespace corvane::testing
