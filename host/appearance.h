#pragma once

// Light and dark: the hub is drawn as the desktop prefers unless the user chose one of the two
// in preferences.json. The platform draws its own windows and tells every web page
// (`prefers-color-scheme`); the shell page learns the scheme through the bridge. UI thread only.

#include "base/result.h"
#include "platform/platform.h"
#include "json/json.h"

#include <array>
#include <string>
#include <string_view>

namespace corvane::host {

inline constexpr std::string_view scheme_light = "light";
inline constexpr std::string_view scheme_dark = "dark";
inline constexpr std::array schemes = { scheme_light, scheme_dark };

// The scheme the hub is drawn in, as the answer of `color_scheme` and, whenever it changes, as
// the event "color-scheme-changed".
struct ColorSchemeChanged {
    std::string scheme; // "light" or "dark"
    static constexpr std::string_view json_name = "ColorSchemeChanged";
    static constexpr auto json_fields()
    {
        return std::tuple { json::field("scheme", &ColorSchemeChanged::scheme, schemes) };
    }
};

// Whether the hub is drawn dark: the user's choice ("light", "dark"), or for "system" the
// desktop's preference (light when the desktop states none).
bool dark_scheme_for(std::string_view choice, platform::ColorScheme desktop);

// Has the platform draw the scheme that `choice` and the desktop's preference make, and tells
// the shell page when that changed anything. Answers the scheme now in use.
ColorSchemeChanged apply_color_scheme(platform::Platform& platform, std::string_view choice);

// At start: draws the scheme the saved choice asks for (preferences.json that cannot be read
// counts as "system") and follows the desktop's changes from now on.
void follow_desktop_color_scheme(platform::Platform& platform);

} // namespace corvane::host
