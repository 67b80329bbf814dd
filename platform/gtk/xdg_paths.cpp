#include "platform/gtk/xdg_paths.h"

#include <glib.h>

#include <system_error>

namespace corvane::platform::gtk {

namespace {

// GLib answers the XDG variable when it is set and otherwise a folder under the home
// directory; with neither HOME nor a password entry it has nothing sound to offer, and a
// relative answer would put the user's data wherever the process happens to start.
Result<std::filesystem::path> resolve(const char* base, std::string_view what, const std::string& identifier)
{
    if (!base || !*base || !g_path_is_absolute(base))
        return fail("no " + std::string(what) + " folder is known (set HOME or the XDG variables)");
    return std::filesystem::path(base) / identifier;
}

} // namespace

XdgPathResolver::XdgPathResolver(std::string identifier)
    : m_identifier(std::move(identifier))
{
}

Result<std::filesystem::path> XdgPathResolver::app_config_dir() const
{
    return resolve(g_get_user_config_dir(), "configuration", m_identifier);
}

Result<std::filesystem::path> XdgPathResolver::app_data_dir() const
{
    return resolve(g_get_user_data_dir(), "data", m_identifier);
}

Result<std::filesystem::path> XdgPathResolver::autostart_dir() const
{
    // Read here rather than through GLib, which takes a relative XDG_CONFIG_HOME as it stands:
    // the base directory rules say to ignore one, and a session manager looks in ~/.config then.
    const char* config_home = g_getenv("XDG_CONFIG_HOME");
    if (config_home && g_path_is_absolute(config_home))
        return std::filesystem::path(config_home) / "autostart";
    const char* home = g_get_home_dir();
    if (!home || !*home || !g_path_is_absolute(home))
        return fail("no configuration folder is known (set HOME or the XDG variables)");
    return std::filesystem::path(home) / ".config" / "autostart";
}

Result<std::filesystem::path> XdgPathResolver::app_cache_dir() const
{
    return resolve(g_get_user_cache_dir(), "cache", m_identifier);
}

Result<std::filesystem::path> XdgPathResolver::service_cache_dir(const std::filesystem::path& data_directory) const
{
    auto cache_home = app_cache_dir();
    if (!cache_home)
        return cache_home;
    return *cache_home / "services" / data_directory.filename();
}

Result<> XdgPathResolver::remove_service_cache(const std::filesystem::path& data_directory) const
{
    auto name = data_directory.filename();
    if (name.empty() || name == "." || name == "..")
        return fail("'" + data_directory.string() + "' names no service data directory");
    auto dir = service_cache_dir(data_directory);
    if (!dir)
        return std::unexpected(dir.error());
    std::error_code error;
    // remove_all deletes a symbolic link itself, never what it points to.
    std::filesystem::remove_all(*dir, error);
    if (error)
        return fail(error.message());
    return {};
}

} // namespace corvane::platform::gtk
