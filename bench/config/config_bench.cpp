// How the cost of loading, validating and saving workspaces.json grows with the number of
// services. Configurations of 10, 1,000 and 100,000 services go through the real storage
// functions on a scratch folder; the time per service is printed for each size and phase,
// with the growth from 1,000 to 100,000 services beside its goal. Not a test: nothing here
// passes or fails.
//
//   corvane_config_bench [--runs N] [--sizes A,B,...]
//
// The ratio is taken between the sizes 1,000 and 100,000 when both are measured.

#include "base/paths.h"
#include "config/config_files.h"
#include "config/records.h"
#include "config/validation.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvane::config::AppConfig;

constexpr double s_goal_ratio = 1.5;

// The configuration folder is a fixed folder under a fresh scratch folder.
class ScratchPaths final : public corvane::base::PathResolver {
public:
    explicit ScratchPaths(fs::path root)
        : m_root(std::move(root))
    {
    }
    corvane::Result<fs::path> app_config_dir() const override { return m_root / "config"; }
    corvane::Result<fs::path> app_data_dir() const override { return m_root / "data"; }

private:
    fs::path m_root;
};

// Addresses of the kinds people keep in a hub: web mail and chat clients on their own
// hosts, intranet tools on ports and bare addresses, international names, upper-case
// schemes, paths, queries and fragments. Every one is valid and every host differs.
std::string address(std::size_t i)
{
    auto n = std::to_string(i);
    switch (i % 8) {
    case 0:
        return "https://mail" + n + ".example.com";
    case 1:
        return "https://team-" + n + ".chat.example.org/client/T" + n;
    case 2:
        return "https://outlook.tenant" + n + ".example.net/mail/";
    case 3:
        return "http://intranet" + n + ".corp.example:8080/dash?view=main&user=" + n;
    case 4:
        return "https://b\xc3\xbc\x63her-" + n + ".example/a/";
    case 5:
        return "HTTPS://Docs.Example.COM/d/" + n + "/edit#heading=h." + n;
    case 6:
        return "http://10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "."
            + std::to_string(i % 256) + ":3000/";
    default:
        return "http://[fd00::" + std::to_string(i % 10000) + ":" + std::to_string(i / 10000) + "]/app";
    }
}

// A valid configuration of `count` services spread over one workspace per ten services,
// with idle times that validation keeps as they are.
AppConfig generated(std::size_t count)
{
    AppConfig config;
    config.version = 1;
    std::size_t workspaces = std::max<std::size_t>(1, count / 10);
    for (std::size_t w = 0; w < workspaces; ++w)
        config.workspaces.push_back({ "ws-" + std::to_string(w), "Workspace " + std::to_string(w), "#2f6fed" });
    for (std::size_t i = 0; i < count; ++i) {
        corvane::config::ServiceDefinition service;
        service.id = "svc-" + std::to_string(i);
        service.workspace_id = config.workspaces[i % workspaces].id;
        service.name = "Service " + std::to_string(i);
        service.url = address(i);
        service.icon_text = "S" + std::string(1, static_cast<char>('A' + i % 26));
        service.color = "#d93025";
        service.unread_count = static_cast<std::uint32_t>(i % 7);
        service.sort_order = static_cast<std::uint32_t>(i / workspaces);
        service.hibernation = { 20 + i % 600, i % 5 == 0 };
        config.services.push_back(std::move(service));
    }
    config.active_workspace_id = config.workspaces.front().id;
    config.active_service_id = config.services.front().id;
    config.settings.background_mode = true;
    config.settings.resource = { 20, 1, true };
    config.settings.cloud_sync.sync_workspace_metadata_only = true;
    config.settings.security = { "one persistent WebView data directory per service instance",
        "do not serialize cookies, credentials, or session tokens to config or cloud sync" };
    return config;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Wall time and the process's processor time of one call. On a busy machine the wall time
// of a long call includes the time other programs ran, which a short call mostly escapes;
// the processor time does not, so it is the fairer figure for comparing sizes.
struct Times {
    double wall { 0 };
    double cpu { 0 };
};

double cpu_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class F> Times timed(F&& f)
{
    auto wall = std::chrono::steady_clock::now();
    double cpu = cpu_seconds();
    f();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpu_seconds() - cpu };
}

[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "corvane_config_bench: %s\n", message.c_str());
    std::exit(1);
}

enum Phase { validate, save, load, phase_count };
constexpr const char* s_phase_names[phase_count] = { "validate", "save", "load" };
constexpr const char* s_phase_meanings[phase_count] = {
    "validate_config on the record in memory",
    "save_config: validate, write the file text, replace the file and flush it to disk",
    "load_config: read the file, parse it, validate",
};

// One size: its configuration, its own configuration folder and its times.
struct Subject {
    std::size_t services { 0 };
    AppConfig config;
    AppConfig expected; // the configuration once validated, which a load must give back
    ScratchPaths paths;
    std::vector<Times> times[phase_count];
    std::uintmax_t file_bytes { 0 };

    Subject(std::size_t count, const fs::path& root)
        : services(count)
        , config(generated(count))
        , expected(config)
        , paths(root)
    {
        if (auto valid = corvane::config::validate_config(expected); !valid)
            die("the generated configuration is refused: " + valid.error());
    }

    // One load, validation and save, through the same functions the program uses.
    void run(bool counted)
    {
        // Copies are made outside the timed regions: validation works in place and a save
        // takes its record by value.
        AppConfig copy = config;
        auto validated = timed([&] {
            if (auto valid = corvane::config::validate_config(copy); !valid)
                die(valid.error());
        });

        copy = config;
        auto saved = timed([&] {
            if (auto result = corvane::config::save_config(paths, std::move(copy)); !result)
                die(result.error());
        });

        corvane::Result<AppConfig> loaded;
        auto read = timed([&] { loaded = corvane::config::load_config(paths); });
        if (!loaded)
            die(loaded.error());
        if (!counted) {
            if (*loaded != expected)
                die("the configuration read back differs from the one saved");
            return;
        }
        times[validate].push_back(validated);
        times[save].push_back(saved);
        times[load].push_back(read);
    }

    // Median seconds per service of one phase, by wall or processor time.
    double per_service(Phase phase, double Times::*clock) const
    {
        std::vector<double> values;
        for (const auto& sample : times[phase])
            values.push_back(sample.*clock);
        return median(std::move(values)) / static_cast<double>(services);
    }
};

std::string grouped(std::uintmax_t value)
{
    auto digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::vector<std::size_t> parse_sizes(std::string_view text)
{
    std::vector<std::size_t> sizes;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto part = std::string(text.substr(0, comma));
        char* end = nullptr;
        unsigned long long value = std::strtoull(part.c_str(), &end, 10);
        if (part.empty() || *end || value == 0)
            die("bad size '" + part + "'");
        sizes.push_back(static_cast<std::size_t>(value));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return sizes;
}

void print_rows(const std::vector<std::unique_ptr<Subject>>& subjects, const char* title, double Times::*clock)
{
    std::printf("%-26s", title);
    for (const auto& subject : subjects)
        std::printf("%18s", (grouped(subject->services) + " services").c_str());
    std::printf("\n");
    for (int phase = 0; phase < phase_count; ++phase) {
        std::printf("  %-24s", s_phase_names[phase]);
        for (const auto& subject : subjects)
            std::printf("%18.3f", subject->per_service(static_cast<Phase>(phase), clock) * 1e6);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    std::vector<std::size_t> sizes { 10, 1000, 100000 };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1)
                die("--runs needs a positive number");
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizes = parse_sizes(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: corvane_config_bench [--runs N] [--sizes A,B,...]\n");
            return 2;
        }
    }

    std::string pattern = (fs::temp_directory_path() / "corvane-config-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        die("cannot create a scratch folder under " + pattern);
    const fs::path scratch = pattern;

    std::printf("Configuration load, validation and save: median of %d runs, sizes interleaved; files in %s\n", runs,
        scratch.c_str());
#ifndef __OPTIMIZE__
    std::printf("(unoptimised build: build with the release preset for figures worth quoting)\n");
#endif
    for (int phase = 0; phase < phase_count; ++phase)
        std::printf("  %-9s %s\n", s_phase_names[phase], s_phase_meanings[phase]);
    std::printf("\n");

    std::vector<std::unique_ptr<Subject>> subjects;
    for (auto count : sizes)
        subjects.push_back(std::make_unique<Subject>(count, scratch / std::to_string(count)));
    // The sizes take turns, so that a change in the machine's load reaches all of them. The
    // first round is not counted: it creates the files and checks what is read back.
    for (int run = 0; run <= runs; ++run) {
        for (auto& subject : subjects)
            subject->run(run > 0);
    }
    for (auto& subject : subjects) {
        std::error_code error;
        auto file = scratch / std::to_string(subject->services) / "config" / "workspaces.json";
        subject->file_bytes = fs::file_size(file, error);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);

    print_rows(subjects, "wall time, us per service", &Times::wall);
    std::printf("\n");
    print_rows(subjects, "CPU time, us per service", &Times::cpu);
    std::printf("  %-24s", "file size (bytes)");
    for (const auto& subject : subjects)
        std::printf("%18s", grouped(subject->file_bytes).c_str());
    std::printf("\n");

    auto find = [&](std::size_t count) -> const Subject* {
        for (const auto& subject : subjects)
            if (subject->services == count)
                return subject.get();
        return nullptr;
    };
    const Subject* small = find(1000);
    const Subject* large = find(100000);
    if (!small || !large)
        return 0;
    // The goal is validation's: one pass with hash sets, so its cost per service must not
    // grow with the list. Loading and saving also move the whole text through fresh memory,
    // whose cost per byte grows once it no longer fits the caches; they are shown for
    // comparison. The verdict is taken on CPU time, which a busy machine does not inflate.
    std::printf("\nTime per service at 100,000 services against 1,000 (validation's goal: within %.1fx,\n"
                "judged on CPU time):\n",
        s_goal_ratio);
    std::printf("  %-9s %8s %8s\n", "", "wall", "CPU");
    for (int phase = 0; phase < phase_count; ++phase) {
        auto ratio = [&](double Times::*clock) {
            return large->per_service(static_cast<Phase>(phase), clock)
                / small->per_service(static_cast<Phase>(phase), clock);
        };
        double cpu = ratio(&Times::cpu);
        const char* verdict = phase != validate ? "(no goal)"
            : cpu <= s_goal_ratio               ? "within the goal"
                                                : "MISSES the goal";
        std::printf("  %-9s %7.2fx %7.2fx   %s\n", s_phase_names[phase], ratio(&Times::wall), cpu, verdict);
    }
    return 0;
}
