#pragma once

#include "base/paths.h"
#include "base/result.h"
#include "config/preferences.h"
#include "config/records.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::config {

// The storage of workspaces.json in the application's configuration folder. Nothing is kept
// between calls: every load reads the file anew and every save replaces it whole. Each call
// runs to its end on the calling (UI) thread and takes no lock.

// The full path of workspaces.json. Creates the configuration folder with all missing
// parents on every call, so a deleted folder comes back.
Result<std::filesystem::path> config_path(const base::PathResolver& paths);

// The validated configuration. On the first start (no readable metadata for the file) the
// defaults are validated, written and returned. An existing file is never written here:
// what validation changed reaches the file only with the next save.
Result<AppConfig> load_config(const base::PathResolver& paths);

// Reads, parses and validates one configuration file without ever writing it; the messages
// are those of load_config for an existing file.
Result<AppConfig> read_config_file(const std::filesystem::path& path);

// Validates the record and replaces the file with it. A refused record leaves the file as
// it was.
Result<> save_config(const base::PathResolver& paths, AppConfig config);

// Replaces the file with the record's file form. The text goes to a new file in the same
// folder, is flushed to disk and renamed over the old one, so a crash or a full disk never
// leaves a torn or empty configuration: on failure the earlier content stays intact and no
// temporary file is left behind. A temporary file that a killed writer left is removed by
// the next save. A new file gets mode 0666 before the umask; an existing file keeps its
// permission bits, and one the user may not write is refused as writing in place would
// refuse it; a symbolic link is followed and its target replaced.
Result<> write_config(const std::filesystem::path& path, const AppConfig& config);

// Replaces the file at `path` with `text` the same atomic way as write_config (the folder must
// exist); the message is the system's own description of what failed. For the few other small
// files the hub writes for the desktop.
Result<> replace_text_file(const std::filesystem::path& path, std::string_view text);

// The whole file at `path`; the message is the system's own description of what failed.
Result<std::string> read_text_file(const std::filesystem::path& path);

// The full path of preferences.json, beside workspaces.json (the folder is created as for
// config_path).
Result<std::filesystem::path> preferences_path(const base::PathResolver& paths);

// The validated preferences; the defaults when there is no file (nothing is written then).
Result<Preferences> load_preferences(const base::PathResolver& paths);

// Validates the preferences, drops the entries of services that workspaces.json does not hold
// (when it can be read) and replaces the file with the rest, atomically as write_config does.
// An existing file that cannot be read as preferences is never replaced: the user's hand edit
// stays until it is mended. Answers the preferences as saved.
Result<Preferences> save_preferences(const base::PathResolver& paths, Preferences preferences);

} // namespace corvane::config
