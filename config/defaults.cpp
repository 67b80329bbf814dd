#include "config/defaults.h"

#include <utility>

namespace corvane::config {

ServiceDefinition service(std::string id, std::string workspace_id, std::string name, std::string url,
    std::string icon_text, std::string color, std::uint32_t sort_order)
{
    ServiceDefinition out;
    out.id = std::move(id);
    out.workspace_id = std::move(workspace_id);
    out.name = std::move(name);
    out.url = std::move(url);
    out.icon_text = std::move(icon_text);
    out.color = std::move(color);
    out.unread_count = 0;
    out.sort_order = sort_order;
    out.hibernation = { .suspend_after_seconds = 20, .keep_warm = false };
    return out;
}

AppConfig default_config()
{
    AppConfig config;
    config.active_workspace_id = "work";
    config.active_service_id = "gmail-work";
    config.workspaces = {
        { .id = "work", .name = "Work", .color = "#2f6fed" },
        { .id = "personal", .name = "Personal", .color = "#168b64" },
    };
    // sortOrder counts from 0 within each workspace.
    config.services = {
        service("gmail-work", "work", "Gmail Work", "https://mail.google.com", "GM", "#d93025", 0),
        service("slack-work", "work", "Slack", "https://app.slack.com/client", "SL", "#4a154b", 1),
        service("outlook-work", "work", "Outlook", "https://outlook.office.com/mail/", "OL", "#0078d4", 2),
        service("whatsapp-personal", "personal", "WhatsApp", "https://web.whatsapp.com", "WA", "#128c7e", 0),
        service("telegram-personal", "personal", "Telegram", "https://web.telegram.org/a/", "TG", "#229ed9", 1),
        service("discord-personal", "personal", "Discord", "https://discord.com/app", "DC", "#5865f2", 2),
    };
    config.settings = {
        .launch_services_on_start = false,
        .background_mode = true,
        .resource = { .global_suspend_after_seconds = 20, .warm_service_limit = 1, .destroy_on_workspace_switch = true },
        .cloud_sync = { .enabled = false, .endpoint = std::nullopt, .sync_workspace_metadata_only = true },
        .security = {
            .local_session_boundary = "one persistent WebView data directory per service instance",
            .sensitive_data_policy = "do not serialize cookies, credentials, or session tokens to config or cloud sync",
        },
    };
    config.version = 1;
    return config;
}

} // namespace corvane::config
