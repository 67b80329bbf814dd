/*
 * Takes a call from the shell page through caller check, lookup by name, decoding of the
 * arguments, handler and encoding of the answer; a failure at any stage becomes the message
 * returned. The commands sit in a tuple whose rows differ in type, so the lookup is a fold over
 * the rows instead of a loop, with an optional marking that the work is done.
 */
#include "host/bridge.h"

#include "host/window.h"

#include <optional>
#include <type_traits>

namespace corvane::host {

namespace {

std::string in_backquotes(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string invalid(std::string_view command, std::string_view key, const std::string& reason)
{
    return "invalid args " + in_backquotes(key) + " for command " + in_backquotes(command) + ": " + reason;
}

// Decodes the argument record member by member, in the record's field order, so that the
// first missing or malformed key is the one reported. Keys the record does not name are
// ignored.
template <class Args> Result<Args> decode_arguments(std::string_view command, const json::Value& object)
{
    Args args;
    std::optional<std::string> failure;
    std::apply(
        [&](const auto&... fields) {
            // A record without fields expands the fold below to nothing and leaves this lambda
            // unused.
            [[maybe_unused]] auto one = [&](const auto& field) {
                // A fold over the comma operator cannot be left early, so the remaining fields
                // return here and the first failure stands.
                if (failure)
                    return;
                const json::Value* member = object.find(field.key);
                // An absent key fails before the field's type is considered, so no field falls
                // back silently to its default value.
                if (!member) {
                    failure = invalid(command, field.key,
                        "command " + std::string(command) + " missing required key " + std::string(field.key));
                    return;
                }
                using Type = std::remove_cvref_t<decltype(args.*(field.member))>;
                auto decoded = json::read<Type>(*member);
                if (!decoded) {
                    failure = invalid(command, field.key, decoded.error());
                    return;
                }
                args.*(field.member) = std::move(*decoded);
            };
            (one(fields), ...);
        },
        Args::json_fields());
    if (failure)
        return fail(std::move(*failure));
    return args;
}

template <class Row>
Result<std::string> run_row(const Row& row, const CommandContext& context, const json::Value& object)
{
    using Args = typename Row::Arguments;
    using Out = typename Row::Answer;
    auto args = decode_arguments<Args>(row.name, object);
    if (!args)
        return std::unexpected(std::move(args.error()));
    auto outcome = row.handler(context, *args);
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    // A command without an answer has no value to encode, so the other branch must not even be
    // compiled for it.
    if constexpr (std::is_void_v<Out>)
        return std::string("null");
    else
        return json::write_compact(*outcome);
}

} // namespace

// Both conditions are needed: the label alone would still match after the main web view had moved
// to another origin, and the origin alone would admit an app page shown in a different web view.
bool from_shell_page(const platform::Call& call)
{
    return call.webview_label == main_window_label && call.from_app_origin;
}

Result<std::string> handle_call(platform::Platform& platform, const platform::Call& call, Pacing* pacing)
{
    if (!from_shell_page(call))
        return fail("command " + in_backquotes(call.command) + " refused: only the shell page may call host commands");

    std::optional<Result<std::string>> answer;
    auto try_row = [&](const auto& row) {
        // A set answer, success or failure, ends the search, so a handler runs at most once per
        // call.
        if (answer || row.name != call.command)
            return;
        // A page that sends no argument text means an empty argument object.
        auto parsed = json::parse(call.args_json.empty() ? std::string_view("{}") : std::string_view(call.args_json));
        if (!parsed) {
            answer = fail("invalid args for command " + in_backquotes(call.command) + ": " + parsed.error());
            return;
        }
        // Valid JSON such as [] or null is refused here, because the decoding looks members up by
        // key.
        if (parsed->kind() != json::Value::Kind::object) {
            answer = fail("invalid args for command " + in_backquotes(call.command) + ": expected a JSON object");
            return;
        }
        answer = run_row(row, CommandContext { platform, call, pacing }, *parsed);
    };
    std::apply([&](const auto&... row) { (try_row(row), ...); }, bridge_commands);
    // Still empty means that no row had this name; errors of a matching row have already been
    // stored as its answer.
    if (!answer)
        return fail("command " + in_backquotes(call.command) + " not found");
    return std::move(*answer);
}

} // namespace corvane::host
