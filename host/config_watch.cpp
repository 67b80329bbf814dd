#include "host/config_watch.h"

#include "config/config_files.h"
#include "host/bridge.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::host {

namespace {

// The bytes of a file; none when it cannot be opened (it is gone, say).
std::optional<std::string> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The hub's copy of each configuration file it has read or written, by path: a program has
// one, but tests run many homes side by side.
struct KnownTexts {
    std::mutex lock;
    std::map<std::filesystem::path, std::optional<std::string>> texts;
};

KnownTexts& known_texts()
{
    static KnownTexts s_known;
    return s_known;
}

// Records `text` as the hub's copy; answers whether it differed from the copy before.
bool replace_known_text(const std::filesystem::path& path, std::optional<std::string> text)
{
    auto& known = known_texts();
    std::lock_guard guard(known.lock);
    auto [entry, added] = known.texts.try_emplace(path, text);
    if (added)
        return true;
    if (entry->second == text)
        return false;
    entry->second = std::move(text);
    return true;
}

} // namespace

void remember_config_text(const std::filesystem::path& path) { replace_known_text(path, file_bytes(path)); }

Result<> watch_config_file(platform::Platform& platform)
{
    auto path = config::config_path(platform.paths());
    if (!path)
        return fail(std::move(path.error()));
    return platform.watch_file(*path, [&platform, file = *path] { config_file_changed(platform, file); });
}

void config_file_changed(platform::Platform& platform, const std::filesystem::path& path)
{
    if (!replace_known_text(path, file_bytes(path)))
        return;
    ConfigFileChanged changed;
    if (auto config = config::read_config_file(path))
        changed.config = std::move(*config);
    else
        changed.error = std::move(config.error());
    (void)emit(platform, changed);
}

} // namespace corvane::host
