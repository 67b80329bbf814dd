#pragma once

// The shell page's view of the bridge, written from the bridge table as TypeScript: one
// interface per record that crosses it (a field that takes a few fixed words typed as their
// union, and the words themselves in `fieldChoices`, for the page to check what it receives),
// the commands with their argument and result types, and the events with their payloads. The
// page's checked-in copy (shell/src/host_api.ts) must equal this text; a test holds the two
// together, so a command or field renamed on one side only fails the build's tests or the
// page's type check.

#include <string>

namespace corvane::host {

std::string page_api_typescript();

} // namespace corvane::host
