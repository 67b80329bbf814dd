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

// What the shell page may load and run: its own files from the app origin, and data: images,
// nothing else. The page holds text from the configuration file (colours among it, set as
// style properties) and from remote pages; none of it may make the privileged page fetch an
// address, load a script or a frame, or send a form.
inline constexpr std::string_view shell_content_security_policy
    = "default-src 'none'; script-src corvane:; style-src corvane:; img-src corvane: data:; font-src corvane:; "
      "connect-src corvane:; manifest-src corvane:; base-uri 'none'; form-action 'none'";

struct ServedAsset {
    std::string content_type;
    std::string body; // the decompressed bytes
    // The Content-Security-Policy header to serve a document with; empty for other files.
    std::string content_security_policy;
};

// Finds the file at the request path (query and fragment already removed, "/" meaning
// "/index.html") in the table, which is sorted by path, and decompresses it. An unknown path
// answers "not found: '<path>'"; a corrupt entry answers "failed to decompress asset ...".
// An HTML document comes with shell_content_security_policy.
Result<ServedAsset> serve_asset(std::span<const platform::Asset> assets, std::string_view path);

// The content type the page is served with, by the file name's extension.
std::string_view content_type_for(std::string_view path);

} // namespace corvane::host
