#pragma once

// The two configurations that the fault tests save in turn. They differ in content and
// clearly in length, so that a torn file, or the tail of the longer one left behind the
// shorter one, is never mistaken for either of them.

#include "config/defaults.h"
#include "config/storage.h"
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

} // namespace corvane::testing
