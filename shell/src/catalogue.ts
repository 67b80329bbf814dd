// Well-known web apps the add form offers, so that adding one takes a pick instead of looking
// up its address. Each entry fills the form's name and address and gives the new service its
// colour and icon text; any other http or https address still works as before.

export interface CatalogueEntry {
    name: string;
    url: string;
    color: string;
    iconText: string;
}

export const CATALOGUE: readonly CatalogueEntry[] = [
    { name: "Gmail", url: "https://mail.google.com/", color: "#d93025", iconText: "GM" },
    { name: "Google Calendar", url: "https://calendar.google.com/", color: "#1a73e8", iconText: "GC" },
    { name: "Google Drive", url: "https://drive.google.com/", color: "#188038", iconText: "GD" },
    { name: "Outlook", url: "https://outlook.office.com/mail/", color: "#0f6cbd", iconText: "OU" },
    { name: "Outlook Calendar", url: "https://outlook.office.com/calendar/", color: "#0f6cbd", iconText: "OC" },
    { name: "Proton Mail", url: "https://mail.proton.me/", color: "#6d4aff", iconText: "PM" },
    { name: "Fastmail", url: "https://app.fastmail.com/", color: "#0067b9", iconText: "FM" },
    { name: "Slack", url: "https://app.slack.com/client", color: "#4a154b", iconText: "SL" },
    { name: "Microsoft Teams", url: "https://teams.microsoft.com/", color: "#5b5fc7", iconText: "MT" },
    { name: "Discord", url: "https://discord.com/app", color: "#5865f2", iconText: "DI" },
    { name: "WhatsApp", url: "https://web.whatsapp.com/", color: "#25d366", iconText: "WA" },
    { name: "Telegram", url: "https://web.telegram.org/", color: "#229ed9", iconText: "TG" },
    { name: "Messenger", url: "https://www.messenger.com/", color: "#0866ff", iconText: "ME" },
    { name: "Element", url: "https://app.element.io/", color: "#0dbd8b", iconText: "EL" },
    { name: "Zoom", url: "https://app.zoom.us/wc", color: "#0b5cff", iconText: "ZO" },
    { name: "Notion", url: "https://www.notion.so/", color: "#191919", iconText: "NO" },
    { name: "Trello", url: "https://trello.com/", color: "#0c66e4", iconText: "TR" },
    { name: "Asana", url: "https://app.asana.com/", color: "#f06a6a", iconText: "AS" },
    { name: "Jira", url: "https://id.atlassian.com/", color: "#0052cc", iconText: "JI" },
    { name: "GitHub", url: "https://github.com/", color: "#24292f", iconText: "GH" },
    { name: "GitLab", url: "https://gitlab.com/", color: "#fc6d26", iconText: "GL" },
    { name: "Linear", url: "https://linear.app/", color: "#5e6ad2", iconText: "LI" },
    { name: "Bluesky", url: "https://bsky.app/", color: "#1185fe", iconText: "BS" },
    { name: "LinkedIn", url: "https://www.linkedin.com/", color: "#0a66c2", iconText: "LI" },
    { name: "Mastodon", url: "https://mastodon.social/", color: "#6364ff", iconText: "MA" },
    { name: "Reddit", url: "https://www.reddit.com/", color: "#ff4500", iconText: "RE" },
    { name: "Facebook", url: "https://www.facebook.com/", color: "#0866ff", iconText: "FB" },
    { name: "Instagram", url: "https://www.instagram.com/", color: "#e1306c", iconText: "IG" },
];

// How many matches the form lists at once.
export const MATCH_LIMIT = 6;

// The entries whose name contains the typed text, ignoring case; those that begin with it come
// first. Empty text matches nothing, so the list stays closed until the user types.
export function catalogueMatches(text: string, limit = MATCH_LIMIT): CatalogueEntry[] {
    const wanted = text.trim().toLowerCase();
    if (wanted === "") return [];
    const starts: CatalogueEntry[] = [];
    const contains: CatalogueEntry[] = [];
    for (const entry of CATALOGUE) {
        const name = entry.name.toLowerCase();
        if (name.startsWith(wanted)) starts.push(entry);
        else if (name.includes(wanted)) contains.push(entry);
    }
    return [...starts, ...contains].slice(0, limit);
}
