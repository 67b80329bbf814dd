import type { CommandName } from "./host_api";
import { t } from "./i18n";
import type { ServiceDefinition } from "./types";

// The "Notify" button's system notification about a service's unread items.

export function notificationBody(unreadCount: number): string {
    const shown = unreadCount === 0 ? 1 : unreadCount;
    return t("notify.unread", { count: shown });
}

// The host answers this query itself; the page's own permission state may still read "default"
// while the system has already decided.
export const PERMISSION_QUERY = "notification:is-permission-granted" satisfies CommandName;

// Shows the notice when notifications are permitted, asking the user first when they are not.
// `askHost` sends PERMISSION_QUERY. A refusal is no failure; a failure of the facility or of the
// host's query rejects.
export async function showUnreadNotice(service: ServiceDefinition, askHost: () => Promise<unknown>): Promise<void> {
    const state = Notification.permission;
    let permitted = state !== "default" ? state === "granted" : (await askHost()) === true;
    if (!permitted) permitted = (await Notification.requestPermission()) === "granted";
    if (!permitted) return;
    new Notification(service.name, { body: notificationBody(service.unreadCount) });
}
