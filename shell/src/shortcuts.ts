import { activeWorkspace, visibleServices } from "./derived";
import type { AppConfig, ServiceDefinition } from "./types";

// What a key press asks of the page. The controller carries it out; this module only reads.

export type Shortcut =
    | { kind: "open"; service: ServiceDefinition }
    | { kind: "switch"; workspaceId: string }
    // A workspace key when there is no workspace: the press is still the page's own.
    | { kind: "nothing" };

export type KeyPress = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey">;

// The shortcut of a key press, or undefined for a press that the page leaves alone (its
// default action then goes on).
export function shortcutFor(press: KeyPress, config: AppConfig): Shortcut | undefined {
    if (!press.metaKey && !press.ctrlKey) return undefined;
    // Some synthetic key events (autofill among them) carry no key at all.
    const key = typeof press.key === "string" ? press.key : "";

    // The character the key produces, so that layouts with digits on shifted keys still work.
    const digit = Number(key);
    if (key.length === 1 && Number.isInteger(digit) && digit >= 1 && digit <= 9) {
        const services = visibleServices(config);
        return services.length < digit ? undefined : { kind: "open", service: services[digit - 1] };
    }

    if (key === "[" || key === "]") {
        const count = config.workspaces.length;
        if (count === 0) return { kind: "nothing" };
        const current = activeWorkspace(config);
        const at = current ? config.workspaces.indexOf(current) : 0;
        const next = key === "[" ? (at - 1 + count) % count : (at + 1) % count;
        return { kind: "switch", workspaceId: config.workspaces[next].id };
    }
    return undefined;
}
