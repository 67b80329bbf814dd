#include "base/messages.h"

#include <filesystem>
#include <libintl.h>
#include <optional>
#include <system_error>

namespace corvane {

namespace {

// The build tree and its folder of compiled catalogues, and where the installed catalogues are
// from the installed program's folder, from the build.
#ifndef CORVANE_BUILD_DIR
#define CORVANE_BUILD_DIR ""
#endif
#ifndef CORVANE_BUILD_LOCALE_DIR
#define CORVANE_BUILD_LOCALE_DIR ""
#endif
#ifndef CORVANE_LOCALE_FROM_BIN
#define CORVANE_LOCALE_FROM_BIN "../share/locale"
#endif

// The folder of catalogues for the running program: the build tree's when it is one of the
// build's programs, else the one beside its installed folder (/usr/bin: /usr/share/locale).
std::string catalogue_folder()
{
    std::error_code error;
    auto program = std::filesystem::weakly_canonical(std::filesystem::read_symlink("/proc/self/exe", error), error);
    if (error)
        return "/usr/share/locale";
    std::string_view build = CORVANE_BUILD_DIR;
    if (!build.empty()) {
        auto inside
            = program.lexically_relative(std::filesystem::weakly_canonical(std::filesystem::path(build), error));
        if (!error && !inside.empty() && *inside.begin() != "..")
            return CORVANE_BUILD_LOCALE_DIR;
    }
    return (program.parent_path() / CORVANE_LOCALE_FROM_BIN).lexically_normal().string();
}

// `text` with its places filled; nothing when it has a place that `values` does not name.
std::optional<std::string> filled(std::string_view text, std::initializer_list<MessageValue> values)
{
    std::string out;
    while (!text.empty()) {
        auto open = text.find('{');
        auto close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, open);
        auto name = text.substr(open + 1, close - open - 1);
        const MessageValue* found = nullptr;
        for (const auto& value : values)
            if (value.name == name)
                found = &value;
        if (!found)
            return std::nullopt;
        out += found->value;
        text.remove_prefix(close + 1);
    }
    return out;
}

} // namespace

void init_messages() { init_messages(catalogue_folder()); }

void init_messages(const std::string& folder)
{
    bindtextdomain(message_domain, folder.c_str());
    bind_textdomain_codeset(message_domain, "UTF-8");
}

std::string message_language()
{
    // The empty text translates to the catalogue's header, which names its language.
    std::string_view header = dgettext(message_domain, "");
    constexpr std::string_view key = "Language:";
    for (std::size_t start = 0; start < header.size();) {
        auto end = header.find('\n', start);
        if (end == std::string_view::npos)
            end = header.size();
        auto line = header.substr(start, end - start);
        if (line.starts_with(key)) {
            auto value = line.substr(key.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
                value.remove_suffix(1);
            return value.empty() ? "en" : std::string(value);
        }
        start = end + 1;
    }
    return "en";
}

const char* tr(const char* source)
{
    // The empty text is the catalogue's header, never a message.
    if (source == nullptr || *source == '\0')
        return source;
    return dgettext(message_domain, source);
}

const char* tr_plural(const char* singular, const char* plural, std::uint64_t count)
{
    return dngettext(message_domain, singular, plural, static_cast<unsigned long>(count));
}

} // namespace corvane

namespace corvane {

std::string tr_format(const char* source, std::initializer_list<MessageValue> values)
{
    if (auto text = filled(tr(source), values))
        return *text;
    return filled(source, values).value_or(source);
}

std::string tr_plural_format(
    const char* singular, const char* plural, std::uint64_t count, std::initializer_list<MessageValue> values)
{
    if (auto text = filled(tr_plural(singular, plural, count), values))
        return *text;
    return filled(count == 1 ? singular : plural, values).value_or(count == 1 ? singular : plural);
}

} // namespace corvane
