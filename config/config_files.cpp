#include "config/config_files.h"

#include "base/messages.h"
#include "config/defaults.h"
#include "config/proxy.h"
#include "config/validation.h"
#include "json/json.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::config {

namespace {

constexpr std::string_view s_file_name = "workspaces.json";
constexpr std::string_view s_preferences_name = "preferences.json";

std::string os_error(int error) { return std::system_category().message(error); }

// Closes a descriptor once, retrying nothing: after close() the descriptor is gone
// whatever it answered.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Closes now and reports the error that close() gave, or 0.
    int close()
    {
        int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

Result<std::string> read_file(const std::filesystem::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return fail(os_error(errno));
    // The text is read straight into a string of the file's size (one byte more, so that
    // the first pass already meets the end). Growing it chunk by chunk would copy a large
    // file many times over and cost more per byte the larger the file. A file that grows
    // while it is read, or one that tells no size, still comes in whole.
    struct stat info { };
    std::size_t capacity = 65536;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    std::string text(capacity, '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == text.size())
            text.resize(2 * text.size());
        ssize_t count = ::read(fd.get(), text.data() + size, text.size() - size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error(errno));
        }
        if (count == 0)
            break;
        size += static_cast<std::size_t>(count);
    }
    text.resize(size);
    return text;
}

int write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// Writing through a symbolic link replaces what it points at, as writing in place would,
// instead of putting a plain file where the link was.
std::filesystem::path follow_links(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) || error)
            return path;
        auto target = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// A writer killed between creating its temporary file and renaming it leaves that file
// behind, and nobody else would ever remove it. The name carries the writer's process id:
// once no process has that id, the file is abandoned and goes. A live process with the id
// (the writer itself, or a stranger that took over a reused id) keeps its file for now.
void remove_abandoned_temporaries(const std::filesystem::path& target)
{
    auto prefix = "." + target.filename().string() + ".";
    auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        auto name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".tmp"))
            continue;
        std::string_view rest = std::string_view(name).substr(prefix.size());
        pid_t pid = 0;
        auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (parsed != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '.')
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(it->path().c_str());
    }
}

// A new, exclusively created file next to `target` that no other writer can be using.
Result<std::pair<std::filesystem::path, int>> create_temporary(const std::filesystem::path& target)
{
    static std::atomic<unsigned> s_counter { 0 };
    auto folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "."
            + std::to_string(s_counter.fetch_add(1)) + ".tmp";
        auto path = folder / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::pair { path, fd };
        if (errno != EEXIST)
            return fail(os_error(errno));
    }
    return fail(os_error(EEXIST));
}

// Flushes a folder's entries, so that a rename inside it survives a crash. File systems that
// cannot sync a folder say EINVAL; their renames are as durable as they get.
int sync_folder(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

Result<> replace_file(const std::filesystem::path& path, std::string_view text)
{
    auto target = follow_links(path);
    // A file its owner made read-only stays as it is: replacing it through a rename would
    // go round the protection that writing in place respects.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return fail(os_error(EACCES));
    remove_abandoned_temporaries(target);
    auto created = create_temporary(target);
    if (!created)
        return fail(std::move(created.error()));
    auto [temporary, raw_fd] = std::move(*created);
    FileDescriptor fd(raw_fd);

    auto fail_and_clean = [&](int error) -> Result<> {
        if (fd.valid())
            fd.close();
        ::unlink(temporary.c_str());
        return fail(os_error(error));
    };

    // An existing file keeps the permissions its owner gave it.
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
            return fail_and_clean(errno);
    }
    if (int error = write_all(fd.get(), text); error != 0)
        return fail_and_clean(error);
    if (::fsync(fd.get()) != 0)
        return fail_and_clean(errno);
    if (int error = fd.close(); error != 0)
        return fail_and_clean(error);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail_and_clean(errno);
    if (int error = sync_folder(target.parent_path()); error != 0)
        return fail(os_error(error));
    return {};
}

} // namespace

Result<> replace_text_file(const std::filesystem::path& path, std::string_view text)
{
    return replace_file(path, text);
}

Result<std::string> read_text_file(const std::filesystem::path& path) { return read_file(path); }

Result<std::filesystem::path> config_path(const base::PathResolver& paths)
{
    auto folder = paths.app_config_dir();
    if (!folder)
        return fail(tr_format("failed to resolve app config directory: {error}", { { "error", folder.error() } }));
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return fail(tr_format("failed to create config directory: {error}", { { "error", error.message() } }));
    return *folder / s_file_name;
}

Result<AppConfig> read_config_file(const std::filesystem::path& path)
{
    auto text = read_file(path);
    if (!text)
        return fail(tr_format("failed to read config: {error}", { { "error", text.error() } }));
    if (!json::valid_utf8(*text))
        return fail(tr("failed to read config: stream did not contain valid UTF-8"));
    auto config = json::read<AppConfig>(*text);
    if (!config)
        return fail(tr_format("failed to parse config: {error}", { { "error", config.error() } }));
    if (auto valid = validate_config(*config); !valid)
        return std::unexpected(std::move(valid.error()));
    return config;
}

Result<AppConfig> load_config(const base::PathResolver& paths)
{
    auto path = config_path(paths);
    if (!path)
        return std::unexpected(std::move(path.error()));

    // Whatever keeps the metadata from being read (no file, a folder that may not be
    // searched) counts as a first start.
    struct stat metadata { };
    if (::stat(path->c_str(), &metadata) != 0) {
        auto defaults = default_config();
        if (auto valid = validate_config(defaults); !valid)
            return std::unexpected(std::move(valid.error()));
        if (auto written = write_config(*path, defaults); !written)
            return std::unexpected(std::move(written.error()));
        return defaults;
    }
    return read_config_file(*path);
}

Result<> save_config(const base::PathResolver& paths, AppConfig config)
{
    if (auto valid = validate_config(config); !valid)
        return valid;
    auto path = config_path(paths);
    if (!path)
        return std::unexpected(std::move(path.error()));
    return write_config(*path, config);
}

Result<> write_config(const std::filesystem::path& path, const AppConfig& config)
{
    // The whole text is built before the file is touched. The writer cannot fail on a
    // record; a failure to produce the text would be reported as "failed to serialize
    // config: " and leave the file alone.
    auto text = json::write_pretty(config);
    if (auto written = replace_file(path, text); !written)
        return fail(tr_format("failed to write config: {error}", { { "error", written.error() } }));
    return {};
}

namespace {

// Only a file that is not there at all counts as none; one that cannot be looked at is an
// error to report, not a reason to start afresh.
bool is_missing(const std::filesystem::path& path)
{
    struct stat metadata { };
    return ::lstat(path.c_str(), &metadata) != 0 && errno == ENOENT;
}

Result<Preferences> read_preferences_file(const std::filesystem::path& path)
{
    auto text = read_file(path);
    if (!text)
        return fail(tr_format("failed to read preferences: {error}", { { "error", text.error() } }));
    if (!json::valid_utf8(*text))
        return fail(tr("failed to read preferences: stream did not contain valid UTF-8"));
    auto preferences = json::read<Preferences>(*text);
    // A file from before a field was added reads with that field's default (json::defaulted_field).
    if (!preferences)
        return fail(tr_format("failed to parse preferences: {error}", { { "error", preferences.error() } }));
    if (auto valid = validate_preferences(*preferences); !valid)
        return fail(tr_format("invalid preferences: {error}", { { "error", valid.error() } }));
    return preferences;
}

} // namespace

Result<std::filesystem::path> preferences_path(const base::PathResolver& paths)
{
    auto config = config_path(paths);
    if (!config)
        return std::unexpected(std::move(config.error()));
    return config->parent_path() / s_preferences_name;
}

Result<Preferences> load_preferences(const base::PathResolver& paths)
{
    auto path = preferences_path(paths);
    if (!path)
        return std::unexpected(std::move(path.error()));
    if (is_missing(*path))
        return Preferences {};
    return read_preferences_file(*path);
}

Result<Preferences> save_preferences(const base::PathResolver& paths, Preferences preferences)
{
    if (auto valid = validate_preferences(preferences); !valid)
        return fail(tr_format("invalid preferences: {error}", { { "error", valid.error() } }));
    auto path = preferences_path(paths);
    if (!path)
        return std::unexpected(std::move(path.error()));
    Preferences stored;
    if (!is_missing(*path)) {
        auto existing = read_preferences_file(*path);
        if (!existing)
            return fail(
                tr_format("{error} (the file is kept as it is until it is mended)", { { "error", existing.error() } }));
        stored = std::move(*existing);
    }
    // A proxy is held to its rules when it changes. One the file already holds stays as it is
    // even when it is no proxy (a hand edit, reported when the page loads it): refusing it here
    // would refuse every other change, and dropping it would lose what the user wrote.
    for (auto& service : preferences.services) {
        const auto* before = find_service(stored, service.id);
        if (before && before->proxy == service.proxy)
            continue;
        auto proxy = normalized_proxy(service.proxy, service.id);
        if (!proxy)
            return fail(tr_format("invalid preferences: {error}", { { "error", proxy.error() } }));
        service.proxy = std::move(*proxy);
    }
    // Entries of services that are gone would only pile up; without a readable configuration
    // nothing is known to be gone, and everything stays.
    auto config_file = config_path(paths);
    if (config_file && !is_missing(*config_file)) {
        if (auto config = read_config_file(*config_file)) {
            std::erase_if(preferences.services, [&](const ServicePreferences& service) {
                return std::none_of(config->services.begin(), config->services.end(),
                    [&](const ServiceDefinition& defined) { return defined.id == service.id; });
            });
        }
    }
    if (auto written = replace_file(*path, json::write_pretty(preferences)); !written)
        return fail(tr_format("failed to write preferences: {error}", { { "error", written.error() } }));
    return preferences;
}

} // namespace corvane::config
