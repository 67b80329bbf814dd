import type { ShellController } from "./controller";
import { bridge, errorText } from "./controller";
import { activeService, activeWorkspace, visibleServices } from "./derived";

// Keyboard shortcuts, the "Notify" and "Tray" buttons. The badge itself is the controller's
// updateBadge. Opens and switches started here are not waited for.

export function handleShortcut(controller: ShellController, event: KeyboardEvent): void {
    if (!event.metaKey && !event.ctrlKey) return;
    // Some synthetic key events (autofill among them) carry no key at all.
    const key = typeof event.key === "string" ? event.key : "";

    // The character the key produces, so that layouts with digits on shifted keys still work.
    const digit = Number(key);
    if (key.length === 1 && Number.isInteger(digit) && digit >= 1 && digit <= 9) {
        const services = visibleServices(controller.state.config);
        if (services.length < digit) return;
        event.preventDefault();
        void controller.openService(services[digit - 1]);
        return;
    }

    if (key === "[" || key === "]") {
        event.preventDefault();
        const { config } = controller.state;
        const count = config.workspaces.length;
        if (count === 0) return;
        const current = activeWorkspace(config);
        const at = current ? config.workspaces.indexOf(current) : 0;
        const next = key === "[" ? (at - 1 + count) % count : (at + 1) % count;
        void controller.switchWorkspace(config.workspaces[next].id);
    }
}

export function notificationBody(unreadCount: number): string {
    const shown = unreadCount === 0 ? 1 : unreadCount;
    return `${shown} unread item${shown === 1 ? "" : "s"}`;
}

// The host answers this query itself; the page's own permission state may still read "default"
// while the system has already decided.
export const PERMISSION_QUERY = "notification:is-permission-granted";

export async function notifyService(controller: ShellController): Promise<void> {
    const host = bridge();
    const service = activeService(controller.state.config);
    if (!host || !service) return;
    try {
        const state = Notification.permission;
        let permitted = state !== "default" ? state === "granted" : (await host.invoke(PERMISSION_QUERY, {})) === true;
        if (!permitted) permitted = (await Notification.requestPermission()) === "granted";
        if (!permitted) return;
        new Notification(service.name, { body: notificationBody(service.unreadCount) });
    } catch (failure) {
        controller.patch({ errorText: errorText(failure) });
    }
}

export async function hideToTray(controller: ShellController): Promise<void> {
    try {
        await controller.callHost("hide_shell", {}, () => undefined);
    } catch {
        // The window stays as it was; there is nothing the page could add.
    }
}
