#include "services/web_data.h"

#include "config/config_files.h"
#include "services/placement.h"
#include "services/runtime.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

namespace corvane::services {

namespace fs = std::filesystem;

Result<> create_private_directory(const fs::path& dir)
{
    std::error_code error;
    if (fs::is_directory(dir, error))
        return {};
    if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
        fs::create_directories(parent, error);
        if (error)
            return fail(error.message());
    }
    // Made with mode 0700 from the start, so that there is no moment at which another account
    // could enter it.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        int cause = errno;
        if (cause == EEXIST && fs::is_directory(dir, error))
            return {};
        return fail(std::system_category().message(cause));
    }
    // The process's file-creation mask may have taken the owner's own bits away.
    ::chmod(dir.c_str(), 0700);
    return {};
}

Result<fs::path> webview_root(const base::PathResolver& paths)
{
    auto data_dir = paths.app_data_dir();
    if (!data_dir)
        return fail("failed to resolve app data directory: " + data_dir.error());
    auto root = *data_dir / "webviews";
    if (auto created = create_private_directory(root); !created)
        return fail("failed to create webview directory: " + created.error());
    return root;
}

platform::DataStoreIdentifier service_store_identifier(std::string_view id)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    platform::DataStoreIdentifier identifier {};
    for (std::size_t i = 0; i < 8; ++i) {
        identifier[i] = static_cast<std::uint8_t>(hash >> (8 * i));
        identifier[i + 8] = static_cast<std::uint8_t>(~hash >> (8 * i));
    }
    return identifier;
}

Result<> remove_service_data(platform::Platform& platform, std::string_view id)
{
    auto service = find_service(platform, id);
    if (!service)
        return std::unexpected(service.error());
    // The engine keeps files in the folder open while the webview lives.
    if (service->live) {
        if (auto closed = platform.webviews().close(service->identity.label()); !closed)
            return fail("failed to hibernate service webview: " + closed.error());
    }
    // find_service already refused every id that could name anything but one child of the
    // root; this holds the line should that rule ever change.
    auto root = webview_root(platform.paths());
    if (!root)
        return std::unexpected(root.error());
    const auto& dir = service->data_dir;
    auto name = dir.filename();
    if (dir.parent_path() != *root || name.empty() || name == "." || name == "..")
        return fail("refusing to delete '" + path_text(dir) + "': it is no service data directory");
    std::error_code error;
    // remove_all deletes a symbolic link itself, never what it points to.
    fs::remove_all(dir, error);
    if (error)
        return fail("failed to delete service data directory: " + error.message());
    if (auto removed = platform.remove_service_cache(dir); !removed)
        return fail("failed to delete service cache: " + removed.error());
    return {};
}

Result<StorageLocations> storage_locations(platform::Platform& platform)
{
    const auto& paths = platform.paths();
    auto config_file = config::config_path(paths);
    if (!config_file)
        return std::unexpected(config_file.error());
    auto root = webview_root(paths);
    if (!root)
        return std::unexpected(root.error());
    return StorageLocations { path_text(*config_file), path_text(*root), std::string(session_policy) };
}

} // namespace corvane::services
