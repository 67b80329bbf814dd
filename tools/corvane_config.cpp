// corvane-config: checks a hand-edited workspaces.json the way the program will read it.
//
//   corvane-config check FILE   read, parse and validate FILE (never written); print the
//                               validated configuration in its compact form
//   corvane-config url TEXT     print the address as the program normalises it
//   corvane-config defaults     print the configuration of a first start in the file form
//
// Results go to standard output, failure messages to standard error, exactly as the program
// would report them. Exit status: 0 on success, 1 when the file or address is refused or the
// output cannot be written, 2 for a wrong command line.

#include "config/config_files.h"
#include "config/defaults.h"
#include "config/validation.h"
#include "json/json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view s_usage = "usage: corvane-config check FILE\n"
                                     "       corvane-config url TEXT\n"
                                     "       corvane-config defaults\n"
                                     "\n"
                                     "check     read, parse and validate FILE as the program loads workspaces.json\n"
                                     "          (the file is never written) and print the validated configuration\n"
                                     "          in its compact form, or the message the program would show\n"
                                     "url       print the normalised form of an http or https address, or why it\n"
                                     "          is refused\n"
                                     "defaults  print the configuration of a first start exactly as the program\n"
                                     "          writes it (no line feed after the last brace)\n";

enum class Exit { ok = 0, refused = 1, usage = 2 };

// Writes the text and flushes, so that a full disk or a closed pipe is noticed.
bool put(std::FILE* stream, std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        return false;
    return std::fflush(stream) == 0;
}

Exit result(std::string_view text)
{
    if (put(stdout, text))
        return Exit::ok;
    int error = errno;
    put(stderr, std::string("failed to write output: ") + std::strerror(error) + "\n");
    return Exit::refused;
}

Exit refused(const std::string& message)
{
    put(stderr, message + "\n");
    return Exit::refused;
}

Exit usage(std::FILE* stream, Exit code)
{
    put(stream, s_usage);
    return code;
}

Exit run(int argc, char** argv)
{
    if (argc < 2)
        return usage(stderr, Exit::usage);
    std::string_view command = argv[1];
    if ((command == "help" || command == "-h" || command == "--help") && argc == 2)
        return usage(stdout, Exit::ok);

    if (command == "check" && argc == 3) {
        auto config = corvane::config::read_config_file(argv[2]);
        if (!config)
            return refused(config.error());
        return result(corvane::json::write_compact(*config) + "\n");
    }
    if (command == "url" && argc == 3) {
        auto url = corvane::config::validated_url(argv[2]);
        if (!url)
            return refused(url.error());
        return result(url->href() + "\n");
    }
    if (command == "defaults" && argc == 2)
        return result(corvane::json::write_pretty(corvane::config::default_config()));
    return usage(stderr, Exit::usage);
}

} // namespace

int main(int argc, char** argv) { return static_cast<int>(run(argc, argv)); }
