#pragma once

// Names for files that a remote page asks to have saved (downloads). The name a server or a
// page suggests is untrusted: it may climb out of the folder ("../../etc/passwd"), hide the
// file (".bashrc"), carry control characters or be empty. These helpers turn it into one plain
// name inside a chosen folder and put a finished file there without replacing anything.
// Portable; used by every desktop backend.

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::base {

// The longest name the helpers make, in bytes; common file systems allow 255.
inline constexpr std::size_t file_name_limit = 200;

// One safe file name from a suggested one: only the part after the last "/" or "\\" is kept,
// control characters (U+0000 to U+001F, U+007F to U+009F) and the bidirectional formatting
// characters that reorder what follows them (see plain_text.h) are dropped, ill-formed UTF-8 becomes
// U+FFFD, leading dots and white space and trailing dots and white space go, and a name longer
// than file_name_limit is shortened before its extension, never inside a character. What is
// left empty becomes "download".
std::string safe_file_name(std::string_view suggested);

// The name with " (n)" put before its extension: "report.pdf" with 1 gives "report (1).pdf",
// "notes" gives "notes (1)". The extension is the text from the last "." that is not the first
// character.
std::string numbered_file_name(std::string_view name, unsigned number);

// Moves a finished file into `folder` under `name` or, when that is taken, the first free
// "name (n).ext". Nothing that exists is ever replaced, even by a file that appears between
// the check and the move. Answers the path the file got; on failure the file stays where it
// was.
Result<std::filesystem::path> place_without_overwrite(
    const std::filesystem::path& file, const std::filesystem::path& folder, std::string_view name);

} // namespace corvane::base
