#pragma once

// The two configurations, and the two sets of preferences, that the fault tests save in turn.
// Each pair differs in content and clearly in length, so that a torn file, or the tail of the
// longer one left behind the shorter one, is never mistaken for either of them.

#include "config/config_files.h"
#include "config/defaults.h"
#include "config/preferences.h"
#include "tests/support/file_bytes.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane::testing {

inline config::AppConfig first_config() { return config::default_config(); }

// The defaults with the first service renamed and forty more services: several times the
// text of the first, so that a save takes long enough for kills to land inside it.
inline config::AppConfig second_config()
{
    config::AppConfig config = config::default_config();
    config.services[0].name = "Mail (renamed)";
    for (unsigned i = 0; i < 40; ++i) {
        auto number = std::to_string(i);
        config.services.push_back(config::service("extra-" + number, "personal", "Extra service " + number,
            "https://extra-" + number + ".example/inbox?tab=" + number, "X" + number.substr(0, 1), "#336699", 3 + i));
    }
    return config;
}

// The exact text a save writes for a configuration, as the storage itself writes it, through
// a file of that name in `folder`.
inline std::string saved_text(const std::filesystem::path& folder, const config::AppConfig& config)
{
    auto file = folder / "expected.json";
    if (auto written = config::write_config(file, config); !written)
        throw std::runtime_error(written.error());
    return read_bytes(file);
}

inline config::Preferences first_preferences() { return config::Preferences {}; }

// Do-not-disturb and forty services with decisions, a zoom, a user agent and a memory cap:
// many times the text of the first.
inline config::Preferences second_preferences()
{
    config::Preferences preferences;
    preferences.do_not_disturb = true;
    for (unsigned i = 0; i < 40; ++i) {
        config::ServicePreferences service;
        service.id = "extra-" + std::to_string(i);
        service.permissions = { { "notifications", "allow" }, { "media", "block" } };
        service.muted = i % 2 == 0;
        service.zoom = 1.25;
        service.user_agent = "Mozilla/5.0 (X11; Linux x86_64) Test/" + std::to_string(i);
        service.memory_limit_mib = 512;
        preferences.services.push_back(std::move(service));
    }
    return preferences;
}

// The exact text a save of these preferences writes, when no configuration beside them
// drops any of their services.
inline std::string saved_text(const config::Preferences& preferences)
{
    config::Preferences valid = preferences;
    if (auto validated = config::validate_preferences(valid); !validated)
        throw std::runtime_error(validated.error());
    return json::write_pretty(valid);
}

} // namespace corvane::testing
