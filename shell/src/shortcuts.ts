import { activeWorkspace, visibleServices } from "./selectors";
import type { AppConfig, ServiceDefinition } from "./types";

// What a key press asks of the page. The controller carries it out; this module only reads.

export type Shortcut =
    | { kind: "open"; service: ServiceDefinition }
    | { kind: "switch"; workspaceId: string }
    // A workspace key when there is no workspace: the press is still the page's own.
    | { kind: "nothing" }
    // F9: the inspector shown or put away.
    | { kind: "inspector" }
    // The keys of a browser tab, for the active service's page.
    | { kind: "find" }
    | { kind: "reload" }
    | { kind: "back" }
    | { kind: "forward" }
    | { kind: "zoom"; step: ZoomStep };

export type ZoomStep = "in" | "out" | "reset";

// Alt is optional: the host reports presses in a service's page with the modifiers it saw.
export type KeyPress = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey"> & { altKey?: boolean };

// The zoom factors that Ctrl+Plus and Ctrl+Minus step through, as browsers offer them, within
// the host's bounds (0.3 to 3).
export const ZOOM_LEVELS = [0.3, 0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;

// The zoom one step from `current`: the next level above (or below) it, so that a factor between
// two levels (one stored by an older version, say) moves to a level; at the ends it stays put.
export function zoomAfter(current: number, step: ZoomStep): number {
    if (step === "reset" || !Number.isFinite(current)) return 1;
    const near = 0.001;
    if (step === "in") return ZOOM_LEVELS.find((z) => z > current + near) ?? ZOOM_LEVELS[ZOOM_LEVELS.length - 1];
    return [...ZOOM_LEVELS].reverse().find((z) => z < current - near) ?? ZOOM_LEVELS[0];
}

// The browser keys, which act on the active service's page: Ctrl (or Command) with F, R, Plus
// (or "=", its unshifted key), Minus and 0; F5; Alt with the left and right arrows.
function browserShortcut(press: KeyPress, key: string): Shortcut | undefined {
    const command = press.metaKey || press.ctrlKey;
    if (key === "F5" && !press.altKey) return { kind: "reload" };
    if (press.altKey && !command) {
        if (key === "ArrowLeft") return { kind: "back" };
        if (key === "ArrowRight") return { kind: "forward" };
        return undefined;
    }
    if (!command || press.altKey) return undefined;
    switch (key.length === 1 ? key.toLowerCase() : "") {
        case "f":
            return { kind: "find" };
        case "r":
            return { kind: "reload" };
        case "+":
        case "=":
            return { kind: "zoom", step: "in" };
        case "-":
            return { kind: "zoom", step: "out" };
        case "0":
            return { kind: "zoom", step: "reset" };
        default:
            return undefined;
    }
}

// The shortcut of a key press, or undefined for a press that the page leaves alone (its
// default action then goes on).
export function shortcutFor(press: KeyPress, config: AppConfig): Shortcut | undefined {
    // Some synthetic key events (autofill among them) carry no key at all.
    const key = typeof press.key === "string" ? press.key : "";
    if (key === "F9" && !press.metaKey && !press.ctrlKey && !press.altKey) return { kind: "inspector" };
    const browser = browserShortcut(press, key);
    if (browser) return browser;
    if (!press.metaKey && !press.ctrlKey) return undefined;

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
