import type { AppConfig, ServiceDefinition } from "./types";

// The configuration the page works on before the host has answered, without the bridge, and
// after a failed start-up. It matches the host's first-start configuration value for value.

function service(
    id: string,
    workspaceId: string,
    name: string,
    url: string,
    iconText: string,
    color: string,
    sortOrder: number,
): ServiceDefinition {
    return {
        id,
        workspaceId,
        name,
        url,
        iconText,
        color,
        unreadCount: 0,
        sortOrder,
        hibernation: { suspendAfterSeconds: 20, keepWarm: false },
    };
}

function makeProfile(): AppConfig {
    return {
        version: 1,
        activeWorkspaceId: "work",
        activeServiceId: "gmail-work",
        workspaces: [
            { id: "work", name: "Work", color: "#2f6fed" },
            { id: "personal", name: "Personal", color: "#168b64" },
        ],
        services: [
            service("gmail-work", "work", "Gmail Work", "https://mail.google.com", "GM", "#d93025", 0),
            service("slack-work", "work", "Slack", "https://app.slack.com/client", "SL", "#4a154b", 1),
            service("outlook-work", "work", "Outlook", "https://outlook.office.com/mail/", "OL", "#0078d4", 2),
            service("whatsapp-personal", "personal", "WhatsApp", "https://web.whatsapp.com", "WA", "#128c7e", 0),
            service("telegram-personal", "personal", "Telegram", "https://web.telegram.org/a/", "TG", "#229ed9", 1),
            service("discord-personal", "personal", "Discord", "https://discord.com/app", "DC", "#5865f2", 2),
        ],
        settings: {
            launchServicesOnStart: false,
            backgroundMode: true,
            resource: { globalSuspendAfterSeconds: 20, warmServiceLimit: 1, destroyOnWorkspaceSwitch: true },
            cloudSync: { enabled: false, endpoint: null, syncWorkspaceMetadataOnly: true },
            security: {
                localSessionBoundary: "one persistent WebView data directory per service instance",
                sensitiveDataPolicy: "do not serialize cookies, credentials, or session tokens to config or cloud sync",
            },
        },
    };
}

// A fresh deep copy each call: edits of the working configuration never reach the profile.
export function builtInProfile(): AppConfig {
    return makeProfile();
}
