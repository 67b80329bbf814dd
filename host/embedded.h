#pragma once

// What the build compiles into the program: the shell page's files (Brotli-compressed) and
// the default window icon. Defined by the generated sources of the corvane_assets library
// (tools/embed_assets writes them at build time).

#include "platform/backend.h"

#include <cstdint>
#include <span>

namespace corvane::host {

// The shell page's files, sorted by path.
std::span<const platform::Asset> embedded_assets();

// The 32 x 32 default window icon, RGBA order, 4096 bytes.
std::span<const std::uint8_t> default_window_icon_rgba();

} // namespace corvane::host
