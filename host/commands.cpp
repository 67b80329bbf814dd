#include "host/commands.h"

#include "config/json.h"
#include "config/records.h"
#include "config/storage.h"
#include "host/tray.h"
#include "host/window.h"
#include "services/hibernation.h"
#include "services/placement.h"
#include "services/storage.h"

#include <algorithm>
#include <cstdint>

namespace corvane::host {

namespace json = config::json;

namespace {

std::string in_backquotes(std::string_view text) { return "`" + std::string(text) + "`"; }

// The arguments of one call, decoded member by member in the order the command lists them.
class Arguments {
public:
    Arguments(std::string_view command, const json::Value& object)
        : m_command(command)
        , m_object(object)
    {
    }

    template <class T> Result<T> get(std::string_view key) const
    {
        const json::Value* member = m_object.find(key);
        if (!member) {
            return fail(
                invalid(key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
        }
        auto decoded = json::read<T>(*member);
        if (!decoded)
            return fail(invalid(key, decoded.error()));
        return decoded;
    }

private:
    std::string invalid(std::string_view key, const std::string& reason) const
    {
        return "invalid args " + in_backquotes(key) + " for command " + in_backquotes(m_command) + ": " + reason;
    }

    std::string_view m_command;
    const json::Value& m_object;
};

template <class T> Result<std::string> answer(Result<T> outcome)
{
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    return json::write_compact(*outcome);
}

Result<std::string> answer(Result<> outcome)
{
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    return std::string("null");
}

Result<std::string> run_command(platform::Platform& platform, const platform::Call& call, const Arguments& args)
{
    const std::string& name = call.command;
    if (name == "load_config")
        return answer(config::load_config(platform.paths()));
    if (name == "save_config") {
        auto config = args.get<config::AppConfig>("config");
        if (!config)
            return std::unexpected(config.error());
        return answer(config::save_config(platform.paths(), std::move(*config)));
    }
    if (name == "show_service") {
        auto launch = args.get<services::ServiceLaunch>("launch");
        if (!launch)
            return std::unexpected(launch.error());
        return answer(services::show_service(platform, call.window_label, *launch));
    }
    if (name == "park_service" || name == "hibernate_service") {
        auto id = args.get<std::string>("id");
        if (!id)
            return std::unexpected(id.error());
        return answer(name == "park_service" ? services::park_service(platform, *id)
                                             : services::hibernate_service(platform, *id));
    }
    if (name == "resize_service") {
        auto id = args.get<std::string>("id");
        if (!id)
            return std::unexpected(id.error());
        auto bounds = args.get<services::ServiceBounds>("bounds");
        if (!bounds)
            return std::unexpected(bounds.error());
        return answer(services::resize_service(platform, *id, *bounds));
    }
    if (name == "hibernate_all_services")
        return answer(services::hibernate_all_services(platform));
    if (name == "storage_locations")
        return answer(services::storage_locations(platform));
    if (name == "set_app_badge") {
        auto count = args.get<std::int64_t>("count");
        if (!count)
            return std::unexpected(count.error());
        return answer(set_app_badge(platform, call.window_label, *count));
    }
    if (name == "show_shell")
        return answer(show_main_window(platform));
    if (name == "hide_shell")
        return answer(hide_shell(platform, call.window_label));
    return fail("command " + in_backquotes(name) + " not found");
}

} // namespace

bool from_shell_page(const platform::Call& call) { return call.webview_label == "main" && call.from_app_origin; }

Result<std::string> dispatch(platform::Platform& platform, const platform::Call& call)
{
    if (!from_shell_page(call))
        return fail("command " + in_backquotes(call.command) + " refused: only the shell page may call host commands");
    if (std::find(command_names.begin(), command_names.end(), call.command) == command_names.end())
        return fail("command " + in_backquotes(call.command) + " not found");

    // A page that sends no argument text means an empty argument object.
    auto parsed = json::parse(call.args_json.empty() ? std::string_view("{}") : std::string_view(call.args_json));
    if (!parsed)
        return fail("invalid args for command " + in_backquotes(call.command) + ": " + parsed.error());
    if (parsed->kind() != json::Value::Kind::object)
        return fail("invalid args for command " + in_backquotes(call.command) + ": expected a JSON object");
    return run_command(platform, call, Arguments(call.command, *parsed));
}

} // namespace corvane::host
