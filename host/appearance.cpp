#include "host/appearance.h"

#include "config/config_files.h"
#include "host/bridge.h"

namespace corvane::host {

namespace {

// The user's choice as preferences.json holds it now; the file is read anew, as every command
// does, so the choice is never a copy kept from earlier.
std::string saved_choice(platform::Platform& platform)
{
    auto preferences = config::load_preferences(platform.paths());
    return preferences ? preferences->color_scheme : std::string(config::color_scheme_system);
}

ColorSchemeChanged scheme_of(bool dark) { return { std::string(dark ? scheme_dark : scheme_light) }; }

} // namespace

bool dark_scheme_for(std::string_view choice, platform::ColorScheme desktop)
{
    if (choice == config::color_scheme_dark)
        return true;
    if (choice == config::color_scheme_light)
        return false;
    return desktop == platform::ColorScheme::dark;
}

ColorSchemeChanged apply_color_scheme(platform::Platform& platform, std::string_view choice)
{
    bool dark = dark_scheme_for(choice, platform.desktop_color_scheme());
    if (dark != platform.dark_scheme_in_use()) {
        platform.use_dark_scheme(dark);
        // A page that is not there yet asks for the scheme when it starts.
        (void)emit(platform, scheme_of(dark));
    }
    return scheme_of(dark);
}

void follow_desktop_color_scheme(platform::Platform& platform)
{
    platform.watch_color_scheme(
        [&platform](platform::ColorScheme) { (void)apply_color_scheme(platform, saved_choice(platform)); });
    bool dark = dark_scheme_for(saved_choice(platform), platform.desktop_color_scheme());
    // Said once at start even when light, so the platform's look is set rather than assumed.
    platform.use_dark_scheme(dark);
}

} // namespace corvane::host
