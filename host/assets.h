#pragma once

// Serving the shell page's files from the embedded asset table. Portable: the desktop
// backend calls it from its URI scheme handler, and it never touches the file system, so no
// request for the app origin can reach a file outside the table.

#include "base/result.h"
#include "platform/backend.h"

#include <span>
#include <string>
#include <string_view>

namespace corvane::host {

struct ServedAsset {
    std::string content_type;
    std::string body; // the decompressed bytes
};

// Finds the file at the request path (query and fragment already removed, "/" meaning
// "/index.html") in the table, which is sorted by path, and decompresses it. An unknown path
// answers "not found: '<path>'"; a corrupt entry answers "failed to decompress asset ...".
Result<ServedAsset> serve_asset(std::span<const platform::Asset> assets, std::string_view path);

// The content type the page is served with, by the file name's extension.
std::string_view content_type_for(std::string_view path);

} // namespace corvane::host
