#pragma once

// What a service page did, passed on to the shell page: its title, a hub key pressed in it,
// the matches of a search, the end of its web process, its downloads, and (through
// permissions.h and notifications.h) its permission requests and notifications. UI thread
// only.

#include "platform/platform.h"
#include "json/json.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace corvane::host {

class Pacing;

// The events this file sends the shell page. Text in them that came from a service page is
// capped (see untrusted_text.h) before it is put here.

struct ServiceTitleChanged {
    std::string id;
    std::string title;
    static constexpr std::string_view json_name = "ServiceTitleChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceTitleChanged::id),
            json::field("title", &ServiceTitleChanged::title) };
    }
};

// A key press in a service's page that belongs to the hub (see platform/hub_key.h), named as
// the page's key events name it, for the shell page to handle as its own.
struct ServiceShortcut {
    std::string id;
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    static constexpr std::string_view json_name = "ServiceShortcut";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceShortcut::id), json::field("key", &ServiceShortcut::key),
            json::field("ctrl", &ServiceShortcut::ctrl), json::field("alt", &ServiceShortcut::alt),
            json::field("shift", &ServiceShortcut::shift) };
    }
};

// How often the text of a search in a service's page occurs there.
struct ServiceFindResult {
    std::string id;
    std::string text;
    std::uint32_t matches = 0;
    static constexpr std::string_view json_name = "ServiceFindResult";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceFindResult::id), json::field("text", &ServiceFindResult::text),
            json::field("matches", &ServiceFindResult::matches) };
    }
};

// A service's page died with its web process; the host has closed its webview. `reason` is
// one of process_end::all; `memoryLimitMiB` is the cap it passed, else 0.
namespace process_end {
inline constexpr std::string_view crashed = "crashed";
inline constexpr std::string_view killed = "killed";
inline constexpr std::string_view memory_limit = "memory-limit";
inline constexpr std::array all = { crashed, killed, memory_limit };
} // namespace process_end
struct ServiceProcessEnded {
    std::string id;
    std::string reason;
    std::uint32_t memory_limit_mib = 0;
    static constexpr std::string_view json_name = "ServiceProcessEnded";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceProcessEnded::id),
            json::field("reason", &ServiceProcessEnded::reason, process_end::all),
            json::field("memoryLimitMiB", &ServiceProcessEnded::memory_limit_mib) };
    }
};

// A step of a download of a service: `state` is one of download_state::all.
namespace download_state {
inline constexpr std::string_view started = "started";
inline constexpr std::string_view progress = "progress";
inline constexpr std::string_view finished = "finished";
inline constexpr std::string_view failed = "failed";
inline constexpr std::array all = { started, progress, finished, failed };
} // namespace download_state
// `fileName` is set when it started (the name it is meant to get) and when it finished (the
// name it got), `reason` when it failed; `total` is 0 while the size is unknown.
struct ServiceDownload {
    std::string id;
    std::uint64_t download = 0;
    std::string state;
    std::string file_name;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::string reason;
    static constexpr std::string_view json_name = "ServiceDownload";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("id", &ServiceDownload::id),
            json::field("download", &ServiceDownload::download),
            json::field("state", &ServiceDownload::state, download_state::all),
            json::field("fileName", &ServiceDownload::file_name), json::field("received", &ServiceDownload::received),
            json::field("total", &ServiceDownload::total), json::field("reason", &ServiceDownload::reason) };
    }
};

// The name the page knows a level of memory pressure by: "low", "medium" or "critical".
std::string memory_pressure_name(platform::MemoryPressure level);

// Passes what a service page did on to the shell page, as the event of the bridge table that
// says it. Events of webviews that are not services are dropped, and so is a failure to send
// (there is no caller to tell). Titles go through `pacing` when there is one. Every kind of
// platform::WebviewEvent has its own handler here: a kind added to the platform without one
// does not compile.
void forward_webview_event(platform::Platform& platform, std::string_view label, const platform::WebviewEvent& event,
    Pacing* pacing = nullptr);

} // namespace corvane::host
