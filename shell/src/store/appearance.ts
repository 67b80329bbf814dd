import type { ColorSchemeChanged } from "../host_api";
import type { Preferences } from "../types";
import type { HostCalls } from "./host_calls";
import type { Persistence } from "./persistence";
import type { ShellStore } from "./store";

// Light or dark. The host decides the scheme the hub is drawn in (the desktop's preference, or
// the user's choice over it) and draws the service pages with it; the page follows what the
// host says, and keeps the user's choice in the preferences. Owns `colorScheme`.

export type ColorScheme = ColorSchemeChanged["scheme"];
export type ColorSchemeChoice = Preferences["colorScheme"];

export interface Appearance {
    // Asks the host for the scheme in use; without the host, the browser's own preference decides.
    load(): Promise<void>;
    colorSchemeChanged(event: ColorSchemeChanged): void;
    actions: AppearanceActions;
}

export interface AppearanceActions {
    // The inspector's choice: "system" (as the desktop prefers), "light" or "dark".
    setColorSchemeChoice(choice: ColorSchemeChoice): Promise<boolean>;
}

// The browser's own preference, in preview mode.
export function browserPrefersDark(): boolean {
    return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
}

export function createAppearance(
    store: ShellStore,
    host: HostCalls,
    persistence: Persistence,
    prefersDark: () => boolean = browserPrefersDark,
): Appearance {
    const write = store.writer("colorScheme");

    // Preview mode decides as the host would, from the browser's preference.
    function decidedHere(): ColorSchemeChanged {
        const choice = store.state.preferences.colorScheme;
        const dark = choice === "dark" || (choice === "system" && prefersDark());
        return { scheme: dark ? "dark" : "light" };
    }

    return {
        async load() {
            try {
                const { scheme } = await host.call("color_scheme", {}, decidedHere);
                write({ colorScheme: scheme });
            } catch {
                // A host that cannot say leaves the page light; its next change is an event.
            }
        },
        colorSchemeChanged({ scheme }) {
            write({ colorScheme: scheme });
        },
        actions: {
            async setColorSchemeChoice(choice) {
                const saved = await persistence.updatePreferences((preferences) => ({ ...preferences, colorScheme: choice }));
                // The host tells the page the outcome of a saved choice; preview mode has no host.
                if (store.state.mode === "preview") write({ colorScheme: decidedHere().scheme });
                return saved;
            },
        },
    };
}
