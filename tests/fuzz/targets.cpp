#include "tests/fuzz/targets.h"

#include "config/config_files.h"
#include "config/preferences.h"
#include "config/records.h"
#include "config/validation.h"
#include "host/bridge.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/scratch_dir.h"
#include "url/url.h"
#include "json/json.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvane::fuzz {

namespace {

std::string_view text_of(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

[[noreturn]] void broken(std::string_view rule, std::string_view detail)
{
    std::fprintf(stderr, "fuzz: %.*s: %.*s\n", static_cast<int>(rule.size()), rule.data(),
        static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Reads a record the way its file is read (JSON, then validation) and, when it passes, checks
// that its written form reads back to the same record: what the hub saves it must be able to
// load again, unchanged.
template <class Record, class Validate> void read_and_round_trip(std::string_view text, Validate validate)
{
    auto record = json::read<Record>(text);
    if (!record)
        return;
    if (!validate(*record))
        return;
    std::string written = json::write_pretty(*record);
    auto again = json::read<Record>(written);
    if (!again)
        broken("a valid record's own text does not read", again.error());
    if (auto valid = validate(*again); !valid)
        broken("a valid record's own text does not validate", valid.error());
    if (!(*again == *record))
        broken("a valid record changed through writing and reading", written);
}

} // namespace

void config_text(std::span<const std::uint8_t> bytes)
{
    read_and_round_trip<config::AppConfig>(text_of(bytes), config::validate_config);
}

void preferences_text(std::span<const std::uint8_t> bytes)
{
    read_and_round_trip<config::Preferences>(text_of(bytes), config::validate_preferences);
}

void service_url(std::span<const std::uint8_t> bytes)
{
    auto url = config::validated_url(text_of(bytes));
    if (!url)
        return;
    std::string href = url->href();
    auto again = config::validated_url(href);
    if (!again)
        broken("an admitted address's serialisation is refused", href + ": " + again.error());
    if (again->href() != href)
        broken("an admitted address's serialisation changes when read again", href + " -> " + again->href());
}

void bridge_calls(std::span<const std::uint8_t> bytes)
{
    // One private home for the whole run, emptied before each input, so that every input
    // starts from a first start as the tests' fixture does.
    static testing::ScratchDir s_home;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(s_home.path(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);

    platform::FakePlatform fake;
    fake.add_window("main");
    fake.set_home(s_home.path());

    std::string_view rest = text_of(bytes);
    for (int calls = 0; !rest.empty() && calls < 16; ++calls) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        auto space = line.find(' ');
        platform::Call call;
        call.command = std::string(line.substr(0, space));
        call.args_json = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
        call.webview_label = "main";
        call.window_label = "main";
        call.from_app_origin = true;
        auto answer = host::handle_call(fake, call);
        if (answer && !json::parse(*answer))
            broken("an answer is not JSON", call.command + " answered " + *answer);
    }
    for (const auto& event : fake.shell_events())
        if (!json::parse(event.payload_json))
            broken("an event's payload is not JSON", event.name + ": " + event.payload_json);

    // Whatever the page asked for, what is on disk must still be readable: no sequence of
    // calls may leave a configuration or preferences file that the next start refuses.
    if (auto path = config::config_path(fake.paths()); path && std::filesystem::exists(*path, ignored))
        if (auto config = config::read_config_file(*path); !config)
            broken("the calls left a configuration that does not load", config.error());
    if (auto preferences = config::load_preferences(fake.paths()); !preferences)
        broken("the calls left preferences that do not load", preferences.error());
}

} // namespace corvane::fuzz
