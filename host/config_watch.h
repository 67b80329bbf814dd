#pragma once

// workspaces.json while the hub runs. A person may edit it by hand, or a sync tool replace it;
// the hub must then neither miss the change nor overwrite it with its own older copy. The
// host watches the file and tells the page of every change that is not its own save, with the
// configuration the file now holds or the reader's message; the page decides what to do.
//
// The hub's own saves are told apart by content: the host remembers the bytes it last read
// from or wrote to the file, and a change that leaves exactly those bytes is not passed on
// (nor is a change to bytes already reported). UI thread only.

#include "base/result.h"
#include "config/records.h"
#include "platform/platform.h"
#include "json/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::host {

// Takes what the file holds now as the hub's own copy: called after the hub read or wrote it.
void remember_config_text(const std::filesystem::path& path);

// Starts watching the configuration file of the platform's configuration folder.
Result<> watch_config_file(platform::Platform& platform);

// What the watch does when the file changed: when its bytes differ from the hub's copy, they
// become the copy and the page receives "config-file-changed" with the validated configuration,
// or with none and the message that loading the file would give. A failure to send is dropped
// (there is no caller to tell, and the page reads the file anew when it starts).
void config_file_changed(platform::Platform& platform, const std::filesystem::path& path);

// workspaces.json changed on disk and not through the hub's own save: the configuration it
// now holds when it reads and validates (error empty), otherwise none and the reader's message.
struct ConfigFileChanged {
    std::optional<config::AppConfig> config;
    std::string error;
    static constexpr std::string_view json_name = "ConfigFileChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("config", &ConfigFileChanged::config),
            json::field("error", &ConfigFileChanged::error) };
    }
};

} // namespace corvane::host
