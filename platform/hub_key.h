#pragma once

// Which key presses in a service's page belong to the hub rather than to the page: the hub's
// own shortcuts (a service by its number, the previous and next workspace, the inspector) and
// the keys a browser tab answers itself (find, reload, back and forward, zoom). Everything else,
// the page's own shortcuts, typing and input-method text among it, reaches the page untouched.
// Portable and pure, so that a backend's key handler and the tests share one answer.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// `key` is the key's value as the page's key events name it: the character it produces ("2",
// "]", "f", "+") or the name of a key that produces none ("F5", "ArrowLeft"). Values, not
// positions: on a layout where "[" needs a third-level shift it is still "[" with Control.
inline bool is_hub_key(std::string_view key, bool ctrl, bool alt)
{
    if (key == "F5")
        return !alt;
    // The inspector, shown or put away: a key that no browser and no common web app uses
    // (Ctrl+\ clears formatting in online editors, Ctrl+Shift+I opens developer tools).
    if (key == "F9")
        return !ctrl && !alt;
    if (alt && !ctrl)
        return key == "ArrowLeft" || key == "ArrowRight";
    if (!ctrl || key.size() != 1)
        return false;
    char c = key[0];
    // A service by its number and the workspace keys, whatever else is held, as in the shell
    // page; the browser keys with Control alone.
    if ((c >= '1' && c <= '9') || c == '[' || c == ']')
        return true;
    return !alt && (c == 'f' || c == 'F' || c == 'r' || c == 'R' || c == '+' || c == '=' || c == '-' || c == '0');
}

// The spell checker's languages for the user's locale names, most preferred first, as the C
// library lists them ("de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"): each without its encoding
// and modifier, once, without "C" and "POSIX". A locale that names no language (the C locale of
// a bare system) gets English, whose dictionary the install script provides.
inline std::vector<std::string> spelling_languages(std::span<const std::string> locale_names)
{
    std::vector<std::string> languages;
    for (const auto& name : locale_names) {
        std::string_view code = name;
        code = code.substr(0, code.find_first_of(".@"));
        if (code.empty() || code == "C" || code == "POSIX")
            continue;
        bool seen = false;
        for (const auto& known : languages)
            seen = seen || known == code;
        if (!seen)
            languages.emplace_back(code);
    }
    if (languages.empty())
        languages.emplace_back("en_US");
    return languages;
}

} // namespace corvane::platform
