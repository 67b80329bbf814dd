#include "host/bridge.h"

#include "host/notifications.h"
#include "host/pacing.h"
#include "host/permissions.h"
#include "host/untrusted_text.h"
#include "host/window.h"
#include "services/identity.h"

#include <optional>
#include <type_traits>
#include <variant>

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
            [[maybe_unused]] auto one = [&](const auto& field) {
                if (failure)
                    return;
                const json::Value* member = object.find(field.key);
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
    if constexpr (std::is_void_v<Out>)
        return std::string("null");
    else
        return json::write_compact(*outcome);
}

Result<std::string> run(platform::Platform& platform, const platform::Call& call, Reach widest, Pacing* pacing)
{
    if (!from_shell_page(call))
        return fail("command " + in_backquotes(call.command) + " refused: only the shell page may call host commands");

    std::optional<Result<std::string>> answer;
    auto try_row = [&](const auto& row) {
        if (answer || row.name != call.command || (row.reach == Reach::facility_query && widest == Reach::command))
            return;
        // A page that sends no argument text means an empty argument object.
        auto parsed = json::parse(call.args_json.empty() ? std::string_view("{}") : std::string_view(call.args_json));
        if (!parsed) {
            answer = fail("invalid args for command " + in_backquotes(call.command) + ": " + parsed.error());
            return;
        }
        if (parsed->kind() != json::Value::Kind::object) {
            answer = fail("invalid args for command " + in_backquotes(call.command) + ": expected a JSON object");
            return;
        }
        answer = run_row(row, CommandContext { platform, call, pacing }, *parsed);
    };
    std::apply([&](const auto&... row) { (try_row(row), ...); }, bridge_commands);
    if (!answer)
        return fail("command " + in_backquotes(call.command) + " not found");
    return std::move(*answer);
}

std::string process_end_name(platform::ProcessEnd reason)
{
    switch (reason) {
    case platform::ProcessEnd::killed:
        return "killed";
    case platform::ProcessEnd::memory_limit:
        return "memory-limit";
    case platform::ProcessEnd::crashed:
        break;
    }
    return "crashed";
}

ServiceDownload download_report(const std::string& id, std::uint64_t download, const char* state)
{
    ServiceDownload report;
    report.id = id;
    report.download = download;
    report.state = state;
    return report;
}

} // namespace

bool from_shell_page(const platform::Call& call)
{
    return call.webview_label == main_window_label && call.from_app_origin;
}

Result<std::string> dispatch(platform::Platform& platform, const platform::Call& call, Pacing* pacing)
{
    return run(platform, call, Reach::command, pacing);
}

Result<std::string> handle_call(platform::Platform& platform, const platform::Call& call, Pacing* pacing)
{
    return run(platform, call, Reach::facility_query, pacing);
}

void forward_webview_event(
    platform::Platform& platform, std::string_view label, const platform::WebviewEvent& event, Pacing* pacing)
{
    auto service = services::ServiceIdentity::from_label(label);
    if (!service)
        return;
    const std::string& id = service->id();
    std::visit(
        [&](const auto& happened) {
            using Kind = std::remove_cvref_t<decltype(happened)>;
            if constexpr (std::is_same_v<Kind, platform::TitleChanged>) {
                if (pacing)
                    pacing->title_changed(platform, id, untrusted_text(happened.title));
                else
                    (void)emit(platform, ServiceTitleChanged { id, untrusted_text(happened.title) });
            } else if constexpr (std::is_same_v<Kind, platform::ShortcutPressed>) {
                (void)emit(platform,
                    ServiceShortcut {
                        id, untrusted_text(happened.key, 16), happened.ctrl, happened.alt, happened.shift });
            } else if constexpr (std::is_same_v<Kind, platform::FoundMatches>) {
                (void)emit(platform, ServiceFindResult { id, untrusted_text(happened.text), happened.matches });
            } else if constexpr (std::is_same_v<Kind, platform::PageProcessEnded>) {
                // The page is gone; an empty webview would only cover the pane that tells the
                // user so. Closing it also frees its network process and leaves nothing half-
                // alive for the next open, which starts the service afresh.
                if (platform.webviews().exists(label))
                    (void)platform.webviews().close(label);
                (void)emit(
                    platform, ServiceProcessEnded { id, process_end_name(happened.reason), happened.memory_limit_mib });
            } else if constexpr (std::is_same_v<Kind, platform::DownloadStarted>) {
                auto report = download_report(id, happened.download, "started");
                report.file_name = untrusted_text(happened.file_name);
                (void)emit(platform, report);
            } else if constexpr (std::is_same_v<Kind, platform::DownloadProgress>) {
                auto report = download_report(id, happened.download, "progress");
                report.received = happened.received;
                report.total = happened.total;
                (void)emit(platform, report);
            } else if constexpr (std::is_same_v<Kind, platform::DownloadFinished>) {
                auto report = download_report(id, happened.download, "finished");
                report.file_name = untrusted_text(happened.file_name);
                (void)emit(platform, report);
            } else if constexpr (std::is_same_v<Kind, platform::DownloadFailed>) {
                auto report = download_report(id, happened.download, "failed");
                report.reason = untrusted_text(happened.reason);
                (void)emit(platform, report);
            } else if constexpr (std::is_same_v<Kind, platform::PermissionRequested>) {
                on_permission_requested(platform, *service, happened);
            } else if constexpr (std::is_same_v<Kind, platform::NotificationShown>) {
                on_notification_shown(platform, *service, happened);
            } else if constexpr (std::is_same_v<Kind, platform::NotificationClicked>) {
                on_notification_clicked(platform, *service, happened);
            }
        },
        event);
}

} // namespace corvane::host
