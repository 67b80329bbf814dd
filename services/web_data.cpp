#include "services/web_data.h"

#include "base/messages.h"
#include "config/config_files.h"
#include "services/placement.h"
#include "services/runtime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace corvane::services {

namespace fs = std::filesystem;

namespace {

// A removed service's folder is deleted again this long after its removal: the engine's processes
// that served it end a moment after its webview, and the storage process writes its record of the
// origin back into the folder as it goes. The last pass also drops the folder's marker.
constexpr std::array s_delete_again_after { std::chrono::milliseconds(500), std::chrono::milliseconds(2000),
    std::chrono::milliseconds(5000), std::chrono::milliseconds(10000) };

// Beside a removed service's folder while its deletion may still need repeating: it outlives a
// quit, so the next start finishes the job. A service's folder name never holds a ".", so no
// marker can be taken for a service's folder, nor the other way round.
fs::path removal_marker(const fs::path& dir) { return dir.parent_path() / (dir.filename().string() + ".removed"); }

std::string read_marker(const fs::path& marker)
{
    std::ifstream in(marker);
    std::string token;
    std::getline(in, token);
    return token;
}

// Deletes a tree that the engine may still be writing into: a file made in a folder between
// the reading of the folder and its removal fails the removal with "not empty", and a second
// or third try then succeeds. remove_all deletes a symbolic link itself, never what it points to.
std::error_code remove_tree(const fs::path& dir)
{
    std::error_code error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        error.clear();
        fs::remove_all(dir, error);
        if (error != std::errc::directory_not_empty)
            break;
    }
    return error;
}

Result<> remove_cache(platform::Platform& platform, const fs::path& dir)
{
    auto removed = platform.remove_service_cache(dir);
    for (int attempt = 1; attempt < 3 && !removed; ++attempt)
        removed = platform.remove_service_cache(dir);
    return removed;
}

// Whether the folder and cache are gone; failures have no caller to answer and are left to the
// next pass.
bool delete_folder_and_cache(platform::Platform& platform, const fs::path& dir)
{
    auto error = remove_tree(dir);
    auto cache = remove_cache(platform, dir);
    return !error && cache;
}

// One later pass over a removed service's folder. It does nothing when the marker is gone or
// names a later removal: the service was started again (its new data is not to be touched), or
// a later removal has passes of its own.
void delete_again(platform::Platform& platform, const fs::path& dir, const std::string& token, bool last)
{
    auto marker = removal_marker(dir);
    if (read_marker(marker) != token)
        return;
    if (delete_folder_and_cache(platform, dir) && last) {
        std::error_code error;
        fs::remove(marker, error);
    }
}

bool is_folder_name(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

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
        return fail(tr_format("failed to resolve app data directory: {error}", { { "error", data_dir.error() } }));
    auto root = *data_dir / "webviews";
    if (auto created = create_private_directory(root); !created)
        return fail(tr_format("failed to create webview directory: {error}", { { "error", created.error() } }));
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
            return fail(tr_format("failed to hibernate service webview: {error}", { { "error", closed.error() } }));
    }
    // find_service already refused every id that could name anything but one child of the
    // root; this holds the line should that rule ever change.
    auto root = webview_root(platform.paths());
    if (!root)
        return std::unexpected(root.error());
    const auto& dir = service->data_dir;
    auto name = dir.filename();
    if (dir.parent_path() != *root || name.empty() || name == "." || name == "..")
        return fail(
            tr_format("refusing to delete '{path}': it is no service data directory", { { "path", path_text(dir) } }));
    // The marker first, so that a deletion cut short by the end of the process is finished at
    // the next start. Its token tells this removal's later passes from those of another.
    auto marker = removal_marker(dir);
    auto token = std::to_string(platform.now().time_since_epoch().count());
    std::error_code error;
    fs::remove(marker, error);
    {
        std::ofstream out(marker, std::ios::trunc);
        out << token << '\n';
        if (!out.flush())
            return fail(tr_format(
                "failed to delete service data directory: cannot write {path}", { { "path", path_text(marker) } }));
    }
    if (error = remove_tree(dir); error)
        return fail(tr_format("failed to delete service data directory: {error}", { { "error", error.message() } }));
    if (auto removed = remove_cache(platform, dir); !removed)
        return fail(tr_format("failed to delete service cache: {error}", { { "error", removed.error() } }));
    for (std::size_t pass = 0; pass < s_delete_again_after.size(); ++pass) {
        bool last = pass + 1 == s_delete_again_after.size();
        platform.run_later(
            s_delete_again_after[pass], [&platform, dir, token, last] { delete_again(platform, dir, token, last); });
    }
    return {};
}

void cancel_removal(const fs::path& data_dir)
{
    std::error_code error;
    fs::remove(removal_marker(data_dir), error);
}

void finish_removals(platform::Platform& platform)
{
    auto root = webview_root(platform.paths());
    if (!root)
        return;
    constexpr std::string_view suffix = ".removed";
    std::vector<fs::path> markers;
    std::error_code error;
    for (fs::directory_iterator it(*root, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.ends_with(suffix) && is_folder_name(std::string_view(name).substr(0, name.size() - suffix.size())))
            markers.push_back(it->path());
    }
    for (const auto& marker : markers) {
        auto name = marker.filename().string();
        if (delete_folder_and_cache(platform, *root / name.substr(0, name.size() - suffix.size())))
            fs::remove(marker, error);
    }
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
