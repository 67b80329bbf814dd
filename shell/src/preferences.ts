import type { Preferences, ServicePreferences } from "./types";

// What the hub keeps beside the configuration (preferences.json), as pure values: the empty
// preferences, one service's choices, and a copy with one service's choices changed. The
// modules that save preferences build their changes from these.

// Preferences with nothing chosen: what a first start, and a page without the host, uses.
export function emptyPreferences(): Preferences {
    return { version: 1, doNotDisturb: false, inspectorHidden: false, keepNotifyingServicesRunning: true, wakeIntervalSeconds: 600, colorScheme: "system", services: [] };
}

// The choices made for one service; the defaults when none were.
export function servicePreferences(preferences: Preferences, id: string): ServicePreferences {
    return (
        preferences.services.find((s) => s.id === id) ?? {
            id,
            permissions: [],
            muted: false,
            zoom: 1,
            userAgent: "",
            memoryLimitMiB: 0,
            listenInBackground: true,
            countSeenAtMs: 0,
            proxy: "",
        }
    );
}

// The preferences with one service's entry replaced by `change` of it (added when missing).
export function withServicePreferences(
    preferences: Preferences,
    id: string,
    change: (service: ServicePreferences) => ServicePreferences,
): Preferences {
    const next = change(servicePreferences(preferences, id));
    const index = preferences.services.findIndex((s) => s.id === id);
    const services =
        index < 0 ? [...preferences.services, next] : preferences.services.map((s, i) => (i === index ? next : s));
    return { ...preferences, services };
}
