import { servicePreferences, withServicePreferences } from "./preferences";
import { fieldChoices, type PermissionDecision, type PermissionRequest } from "./host_api";
import { t } from "./i18n";
import type { UnreadReading } from "./unread";
import type { Preferences } from "./types";

// What services ask of the user's attention beyond their page: counts read from titles (with the
// blink rule), permission prompts and the decisions they leave in the preferences. Pure helpers
// and one small timer keeper; the controller owns the state and calls these.

// A title that lost its count must stay clear this long before the count falls to zero: some apps
// blink the count out of the title every second.
export const CLEAR_DELAY_MS = 3000;

// Counts read from titles reach the configuration file at most once in this time.
export const COUNT_SAVE_MS = 5000;

interface Timers {
    setTimeout(callback: () => void, ms: number): unknown;
    clearTimeout(handle: unknown): void;
}

// Turns the readings of each service's titles into counts to apply: a reading with a number or
// activity applies at once; a clear title applies only after CLEAR_DELAY_MS without another
// reading in between.
export class TitleReadings {
    private readonly m_clears = new Map<string, unknown>();

    constructor(
        private readonly m_timers: Timers,
        private readonly m_apply: (id: string, reading: UnreadReading) => void,
    ) {}

    seen(id: string, reading: UnreadReading): void {
        if (reading !== 0) {
            this.cancel(id);
            this.m_apply(id, reading);
            return;
        }
        // A clear title while one is already waiting keeps the first wait.
        if (this.m_clears.has(id)) return;
        const handle = this.m_timers.setTimeout(() => {
            this.m_clears.delete(id);
            this.m_apply(id, 0);
        }, CLEAR_DELAY_MS);
        this.m_clears.set(id, handle);
    }

    cancel(id: string): void {
        if (!this.m_clears.has(id)) return;
        this.m_timers.clearTimeout(this.m_clears.get(id));
        this.m_clears.delete(id);
    }

    dispose(): void {
        for (const handle of this.m_clears.values()) this.m_timers.clearTimeout(handle);
        this.m_clears.clear();
    }
}

export type PermissionKind = PermissionRequest["kind"];

export function isPermissionKind(kind: string): kind is PermissionKind {
    return fieldChoices.PermissionRequest.kind.some((known) => known === kind);
}

// The question a prompt asks about a service.
export function promptText(serviceName: string, kind: string): string {
    switch (kind) {
        case "notifications":
            return t("prompt.notifications", { name: serviceName });
        case "media":
            return t("prompt.media", { name: serviceName });
        case "screen":
            return t("prompt.screen", { name: serviceName });
        case "geolocation":
            return t("prompt.geolocation", { name: serviceName });
        default:
            return t("prompt.other", { name: serviceName });
    }
}

// How the inspector names a remembered decision.
export function permissionLabel(kind: string): string {
    switch (kind) {
        case "notifications":
            return t("permission.notifications");
        case "media":
            return t("permission.media");
        case "screen":
            return t("permission.screen");
        case "geolocation":
            return t("permission.geolocation");
        default:
            return kind;
    }
}

// The decision recorded for a permission of a service, if any.
export function recordedDecision(
    preferences: Preferences,
    id: string,
    kind: PermissionKind,
): PermissionDecision["decision"] | undefined {
    return servicePreferences(preferences, id).permissions.find((p) => p.kind === kind)?.decision;
}

// The preferences with one decision recorded (replacing an earlier one of the same kind).
export function withDecision(preferences: Preferences, id: string, kind: PermissionKind, allow: boolean): Preferences {
    return withServicePreferences(preferences, id, (s) => ({
        ...s,
        permissions: [...s.permissions.filter((p) => p.kind !== kind), { kind, decision: allow ? "allow" : "block" }],
    }));
}

// The preferences with one decision forgotten: the service is asked again next time.
export function withoutDecision(preferences: Preferences, id: string, kind: string): Preferences {
    return withServicePreferences(preferences, id, (s) => ({
        ...s,
        permissions: s.permissions.filter((p) => p.kind !== kind),
    }));
}

// Whether two prompts ask the same question (one answer serves both).
export function sameQuestion(a: PermissionRequest, b: PermissionRequest): boolean {
    return a.id === b.id && a.kind === b.kind;
}
