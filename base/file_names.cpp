#include "base/file_names.h"

#include "base/plain_text.h"
#include "base/utf8.h"

#include <system_error>

namespace corvane::base {

namespace {

bool is_trimmed(char c) { return c == '.' || c == ' ' || c == '\t'; }

// The start of the extension, or npos: a leading dot starts no extension.
std::size_t extension_start(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// The longest beginning of `text` of at most `limit` bytes that ends between characters.
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        auto sequence = utf8_sequence(text, end);
        if (end + sequence.length > limit)
            break;
        end += sequence.length;
    }
    return text.substr(0, end);
}

} // namespace

std::string safe_file_name(std::string_view suggested)
{
    auto slash = suggested.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);

    std::string clean;
    for (std::size_t at = 0; at < last.size();) {
        auto sequence = utf8_sequence(last, at);
        if (!sequence.valid)
            append_utf8(clean, U'\uFFFD');
        else if (auto code_point = utf8_code_point(last, at, sequence.length);
                 !is_control(code_point) && !is_bidi_control(code_point))
            clean.append(last.substr(at, sequence.length));
        at += sequence.length;
    }

    std::size_t begin = 0;
    while (begin < clean.size() && is_trimmed(clean[begin]))
        ++begin;
    std::size_t end = clean.size();
    while (end > begin && is_trimmed(clean[end - 1]))
        --end;
    std::string_view name = std::string_view(clean).substr(begin, end - begin);
    if (name.empty())
        return "download";
    if (name.size() <= file_name_limit)
        return std::string(name);

    // Too long: shorten the part before the extension, and keep a short extension whole so
    // that the file still opens with the right program.
    auto dot = extension_start(name);
    std::string_view extension = dot != std::string_view::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
    std::string_view stem = name.substr(0, name.size() - extension.size());
    return std::string(utf8_prefix(stem, file_name_limit - extension.size())) + std::string(extension);
}

std::string numbered_file_name(std::string_view name, unsigned number)
{
    auto dot = extension_start(name);
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
    return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

Result<std::filesystem::path> place_without_overwrite(
    const std::filesystem::path& file, const std::filesystem::path& folder, std::string_view name)
{
    // A hard link fails when its name exists, so taking a name and checking that it was free
    // are one step; the temporary name goes once the file has its own.
    constexpr unsigned attempts = 10000;
    for (unsigned number = 0; number < attempts; ++number) {
        auto target = folder / (number == 0 ? std::string(name) : numbered_file_name(name, number));
        std::error_code error;
        std::filesystem::create_hard_link(file, target, error);
        if (!error) {
            std::filesystem::remove(file, error);
            return target;
        }
        if (error == std::errc::file_exists)
            continue;
        // A file system without hard links: a check and a rename, which a file made in between
        // could lose to; nothing here makes such files.
        if (std::filesystem::exists(target, error))
            continue;
        std::filesystem::rename(file, target, error);
        if (error)
            return fail("failed to move the file into '" + folder.string() + "': " + error.message());
        return target;
    }
    return fail("failed to move the file into '" + folder.string() + "': every name up to '"
        + numbered_file_name(name, attempts - 1) + "' is taken");
}

} // namespace corvane::base
