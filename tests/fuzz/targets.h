#pragma once

// The fuzz targets: each takes any bytes, runs them through one reader of untrusted input
// and checks what must hold whatever the bytes are. A broken rule aborts with a message on
// standard error, which the fuzzer records as a crash like any sanitizer report.
//
// The same functions serve the fuzzer's entry point (entry.cpp) and the corpus test, which
// runs every checked-in input through them in the ordinary test builds.

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::fuzz {

// workspaces.json's text through the JSON reader into the configuration records, then
// validation. A configuration that passes must survive writing and reading back unchanged.
void config_text(std::span<const std::uint8_t> bytes);

// An address as a service's URL. One that is admitted must read back to the same address
// from its own serialisation.
void service_url(std::span<const std::uint8_t> bytes);

// Calls from the shell page, one a line: the command name, a space, the argument text. They
// run in order through the dispatcher against the in-memory platform with a private home.
// Every answer must be JSON, and whatever the calls did, the files on disk must still read.
void bridge_calls(std::span<const std::uint8_t> bytes);

// preferences.json's text through the JSON reader into the preference records, then
// validation, with the same round trip as the configuration.
void preferences_text(std::span<const std::uint8_t> bytes);

struct Target {
    std::string_view name; // also the corpus folder's name
    void (*run)(std::span<const std::uint8_t>);
};

inline constexpr Target targets[] = {
    { "config", &config_text },
    { "url", &service_url },
    { "bridge", &bridge_calls },
    { "preferences", &preferences_text },
};

} // namespace corvane::fuzz
