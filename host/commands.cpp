#include "host/commands.h"

#include "config/storage.h"
#include "config/validation.h"
#include "host/tray.h"
#include "host/window.h"
#include "services/hibernation.h"
#include "services/placement.h"

namespace corvane::host {

Result<config::AppConfig> load_config_command(const CommandContext& context, const NoArgs&)
{
    return config::load_config(context.platform.paths());
}

Result<> save_config_command(const CommandContext& context, const ConfigArgs& args)
{
    return config::save_config(context.platform.paths(), args.config);
}

Result<services::ServiceRuntime> show_service_command(const CommandContext& context, const LaunchArgs& args)
{
    return services::show_service(context.platform, context.call.window_label, args.launch);
}

Result<services::ServiceRuntime> park_service_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::park_service(context.platform, args.id);
}

Result<services::ServiceRuntime> resize_service_command(const CommandContext& context, const ResizeArgs& args)
{
    return services::resize_service(context.platform, args.id, args.bounds);
}

Result<services::ServiceRuntime> hibernate_service_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::hibernate_service(context.platform, args.id);
}

Result<> hibernate_all_services_command(const CommandContext& context, const NoArgs&)
{
    return services::hibernate_all_services(context.platform);
}

Result<services::StorageLocations> storage_locations_command(const CommandContext& context, const NoArgs&)
{
    return services::storage_locations(context.platform);
}

Result<config::Preferences> load_preferences_command(const CommandContext& context, const NoArgs&)
{
    return config::load_preferences(context.platform.paths());
}

Result<config::Preferences> save_preferences_command(const CommandContext& context, const PreferencesArgs& args)
{
    return config::save_preferences(context.platform.paths(), args.preferences);
}

Result<> set_app_badge_command(const CommandContext& context, const BadgeArgs& args)
{
    return set_app_badge(context.platform, context.call.window_label, args.count);
}

Result<> show_shell_command(const CommandContext& context, const NoArgs&) { return show_main_window(context.platform); }

Result<> hide_shell_command(const CommandContext& context, const NoArgs&)
{
    return hide_shell(context.platform, context.call.window_label);
}

Result<> remove_service_data_command(const CommandContext& context, const ServiceIdArgs& args)
{
    return services::remove_service_data(context.platform, args.id);
}

Result<std::optional<std::string>> export_config_command(const CommandContext& context, const ConfigArgs& args)
{
    auto config = args.config;
    // Refused before the user is asked for a file: there would be nothing to write.
    if (auto valid = config::validate_config(config); !valid)
        return std::unexpected(valid.error());
    platform::FileChoice choice { platform::FileChoice::Purpose::save, "Export configuration", "workspaces.json" };
    auto chosen = context.platform.choose_file(choice);
    if (!chosen)
        return fail("failed to choose a file: " + chosen.error());
    if (!*chosen)
        return std::optional<std::string> {};
    if (auto written = config::write_config(**chosen, config); !written)
        return std::unexpected(written.error());
    return std::optional<std::string> { services::path_text(**chosen) };
}

Result<std::optional<config::AppConfig>> import_config_command(const CommandContext& context, const NoArgs&)
{
    platform::FileChoice choice { platform::FileChoice::Purpose::open, "Import configuration", {} };
    auto chosen = context.platform.choose_file(choice);
    if (!chosen)
        return fail("failed to choose a file: " + chosen.error());
    if (!*chosen)
        return std::optional<config::AppConfig> {};
    auto config = config::read_config_file(**chosen);
    if (!config)
        return std::unexpected(config.error());
    return std::optional<config::AppConfig> { std::move(*config) };
}

Result<bool> notification_permission_query(const CommandContext& context, const NoArgs&)
{
    return context.platform.notification_permission_granted();
}

} // namespace corvane::host
