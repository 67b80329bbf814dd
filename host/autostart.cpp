/*
 * Turns starting at login on and off by writing or deleting one desktop entry file, and tells the
 * state by parsing that file. Reading and setting both resolve the path first, and the setter
 * finishes through the reader, so its answer comes from the disk and not from the request.
 */
#include "host/autostart.h"

#include "base/messages.h"
#include "config/config_files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace corvane::host {

namespace {

Result<std::filesystem::path> entry_path(const base::PathResolver& paths)
{
    auto folder = paths.autostart_dir();
    if (!folder)
        return fail(tr_format("failed to resolve the autostart folder: {error}", { { "error", folder.error() } }));
    return *folder / autostart_entry_name;
}

// Carriage returns count as blanks, so lines that end in CRLF compare like others. The result is a
// view into the given text and lives no longer than it.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r";
    auto first = text.find_first_not_of(blanks);
    // Text made only of blanks has no first character to keep; passing npos on to substr would
    // throw.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string autostart_entry_text()
{
    // The program is named as the installed desktop entry names it, found on the PATH; --hidden
    // keeps the window down, so that a start at login only puts the icon in the tray.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane\n"
           "Comment=Starts Corvane in the tray when you log in\n"
           "Exec=corvane --hidden\n"
           "Icon=app.corvane.Corvane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// An entry is on until a key says otherwise, so text without the group, or without either key,
// reads as on. For example, "Hidden = true" inside the group is split at the equals sign, trimmed
// on both sides and turns the entry off.
bool autostart_entry_enabled(std::string_view text)
{
    bool in_entry_group = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        // The last line may lack a newline. Without this case npos + 1 would wrap to 0 and the
        // same line would be read for ever.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the first [Desktop Entry] group speaks for the entry; actions and other
            // groups that follow may carry keys of the same names.
            if (in_entry_group)
                break;
            in_entry_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry_group)
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto key = trimmed(line.substr(0, equals));
        auto value = trimmed(line.substr(equals + 1));
        if (key == "Hidden" && value == "true")
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return true;
}

Result<bool> starts_at_login(const base::PathResolver& paths)
{
    auto path = entry_path(paths);
    if (!path)
        return std::unexpected(path.error());
    struct stat metadata { };
    // Only a missing file means off. Other stat errors go on to the read below, which reports
    // them. Since stat follows symbolic links, a dangling link also counts as missing.
    if (::stat(path->c_str(), &metadata) != 0 && errno == ENOENT)
        return false;
    auto text = config::read_text_file(*path);
    if (!text)
        return fail(tr_format("failed to read the autostart entry: {error}", { { "error", text.error() } }));
    return autostart_entry_enabled(*text);
}

Result<bool> set_start_at_login(const base::PathResolver& paths, bool enabled)
{
    auto path = entry_path(paths);
    if (!path)
        return std::unexpected(path.error());
    if (enabled) {
        std::error_code error;
        std::filesystem::create_directories(path->parent_path(), error);
        if (error)
            return fail(tr_format("failed to create the autostart folder: {error}", { { "error", error.message() } }));
        // The whole text is replaced, so an entry turned off by hand comes back on and other edits
        // in it are lost.
        if (auto written = config::replace_text_file(*path, autostart_entry_text()); !written)
            return fail(tr_format("failed to write the autostart entry: {error}", { { "error", written.error() } }));
    } else {
        // A symbolic link is removed itself, never what it points to.
        std::error_code error;
        // Removing a file that does not exist sets no error, which makes switching off repeatable.
        std::filesystem::remove(*path, error);
        if (error)
            return fail(tr_format("failed to remove the autostart entry: {error}", { { "error", error.message() } }));
    }
    return starts_at_login(paths);
}

} // namespace corvane::host
