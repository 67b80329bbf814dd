// Whether the hub may hibernate a service by itself, and if not, why. One pure function decides
// from what is known about the service; every hibernation the page starts on its own (an idle
// timer, the warm limit, a cold workspace switch, memory pressure) asks it first, and the
// sidebar and inspector show its reasons. The user's own "Hibernate" and "Cold All" are not
// held back, but they ask before unsaved text is dropped.
//
// A service is kept running while its page holds text the user typed and has not sent (or the
// page asked to stay when the hub asked it to close), while it captures the camera, microphone
// or screen, while it plays sound, and while it listens for messages: it may show notifications,
// or its title showed an unread count within the last day, unless the user turned listening
// off. Memory pressure overrides listening only. A running download needs no reason: it goes
// on by itself after its service is hibernated.

import { recordedDecision } from "./attention";
import type { ServiceActivity } from "./host_api";
import { t } from "./i18n";
import { servicePreferences } from "./preferences";
import type { ProtectionFacts, ShellState } from "./types";

export type { ProtectionFacts };

export type KeepReason = "unsaved-input" | "capturing" | "playing-audio" | "listening";

export type HibernationCause = "idle" | "warm-limit" | "workspace-switch" | "memory-pressure";

// A count seen in a title within this time makes a service one that listens.
export const COUNT_MEMORY_MS = 24 * 60 * 60 * 1000;

// What the page knows of one service when it decides.
export interface ServiceFacts {
    // The page's activity as the host last reported it; none while nothing was reported.
    activity?: ServiceActivity;
    // The page asked to stay the last time the hub asked it to close, and has not been shown
    // to the user since.
    keptByPage: boolean;
    // Notifications are allowed for it (the user's decision on record).
    notificationsAllowed: boolean;
    // When its title last showed an unread count, in milliseconds since the Unix epoch; 0 never.
    countSeenAt: number;
    // The user's choices: per service "Listen in the background", and the global "Keep
    // services that notify running".
    listenInBackground: boolean;
    keepNotifyingRunning: boolean;
}

// Whether the service listens for messages: it may tell the user something while out of view.
export function listens(facts: ServiceFacts, now: number): boolean {
    if (!facts.listenInBackground) return false;
    return facts.notificationsAllowed || (facts.countSeenAt > 0 && now - facts.countSeenAt < COUNT_MEMORY_MS);
}

// The reasons the service must stay running, in the order they are shown; empty when the hub
// may hibernate it for `cause`.
export function keepReasons(facts: ServiceFacts, now: number, cause: HibernationCause): KeepReason[] {
    const reasons: KeepReason[] = [];
    const activity = facts.activity;
    if (activity?.unsavedInput || facts.keptByPage) reasons.push("unsaved-input");
    if (activity && (activity.camera || activity.microphone || activity.screen)) reasons.push("capturing");
    if (activity?.playingAudio) reasons.push("playing-audio");
    if (cause !== "memory-pressure" && facts.keepNotifyingRunning && listens(facts, now)) reasons.push("listening");
    return reasons;
}

// The words the sidebar and inspector show for the first reason.
export function keepText(reason: KeepReason): string {
    switch (reason) {
        case "unsaved-input":
            return t("keep.unsavedInput");
        case "capturing":
            return t("keep.capturing");
        case "playing-audio":
            return t("keep.playingAudio");
        case "listening":
            return t("keep.listening");
    }
}

export type PressureLevel = "low" | "medium" | "critical";

export interface PressureCandidate {
    id: string;
    lastActiveAt: number;
    facts: ServiceFacts;
}

// The warm services memory pressure hibernates, least recently used first: never one with a
// reason that pressure does not override. A low warning frees one, a medium one half of them,
// a critical one all. The service in view is not among the candidates the caller gives.
export function pressureChoice(candidates: readonly PressureCandidate[], level: PressureLevel, now: number): string[] {
    const free = candidates
        .filter((c) => keepReasons(c.facts, now, "memory-pressure").length === 0)
        .sort((a, b) => a.lastActiveAt - b.lastActiveAt);
    const count = level === "critical" ? free.length : level === "medium" ? Math.ceil(free.length / 2) : 1;
    return free.slice(0, count).map((c) => c.id);
}

// A sleeping service woken in the background: shown to no one, it is given this long at most
// for its title to settle, and its title must have stayed the same for SETTLE_MS.
export const WAKE_LIMIT_MS = 60_000;
export const SETTLE_MS = 5_000;
// No wakes while memory was short within this time, or on battery below this charge.
export const PRESSURE_QUIET_MS = 5 * 60_000;
export const LOW_BATTERY_PERCENT = 20;

export interface WakeConditions {
    locked: boolean;
    onBattery: boolean;
    // -1 when not known.
    batteryPercent: number;
    // When memory pressure was last reported; 0 never.
    lastPressureAt: number;
}

// Why background wakes must wait now; null when they may go on.
export function wakeBlocker(conditions: WakeConditions, now: number): string | null {
    if (conditions.lastPressureAt > 0 && now - conditions.lastPressureAt < PRESSURE_QUIET_MS) return "memory pressure";
    if (conditions.locked) return "session locked";
    if (conditions.onBattery && conditions.batteryPercent >= 0 && conditions.batteryPercent < LOW_BATTERY_PERCENT)
        return "battery low";
    return null;
}

export interface Sleeper {
    id: string;
    // The service may tell the user something (listens), or had a count when it went to sleep.
    worthWaking: boolean;
    // When it was last woken or last ran; 0 never.
    lastHeardAt: number;
}

// The sleeping service to wake next: of those worth waking that were not heard from for a
// whole interval, the one heard from longest ago. None when the interval is 0 (off).
export function nextWake(sleepers: readonly Sleeper[], intervalMs: number, now: number): string | null {
    if (intervalMs <= 0) return null;
    let chosen: Sleeper | null = null;
    for (const sleeper of sleepers) {
        if (!sleeper.worthWaking || now - sleeper.lastHeardAt < intervalMs) continue;
        if (!chosen || sleeper.lastHeardAt < chosen.lastHeardAt) chosen = sleeper;
    }
    return chosen?.id ?? null;
}

// The facts of one service as the decision reads them, from the page's state.
export function serviceFacts(state: Pick<ShellState, "protection" | "preferences">, id: string): ServiceFacts {
    const own = state.protection.get(id);
    const preferences = servicePreferences(state.preferences, id);
    return {
        activity: own?.activity,
        keptByPage: own?.keptByPage ?? false,
        notificationsAllowed: recordedDecision(state.preferences, id, "notifications") === "allow",
        countSeenAt: preferences.countSeenAtMs,
        listenInBackground: preferences.listenInBackground,
        keepNotifyingRunning: state.preferences.keepNotifyingServicesRunning,
    };
}

// What the sidebar and the inspector say of a service beside its lifecycle: why a warm one is
// kept running, that a sleeping one is being looked at, or that memory pressure hibernated it.
// Null when there is nothing to say.
export function protectionNote(
    state: Pick<ShellState, "protection" | "preferences" | "lifecycles" | "waking">,
    id: string,
    now: number,
): string | null {
    if (state.waking === id) return t("keep.checking");
    const lifecycle = state.lifecycles.get(id)?.lifecycle ?? "cold";
    if (lifecycle === "cold") return state.protection.get(id)?.memoryHibernated ? t("keep.memoryLow") : null;
    if (lifecycle !== "warm") return null;
    const reasons = keepReasons(serviceFacts(state, id), now, "idle");
    return reasons.length > 0 ? keepText(reasons[0]) : null;
}

// "Slack", "Slack and Mail", "Slack, Mail and Chat".
export function nameList(names: readonly string[]): string {
    if (names.length <= 1) return names[0] ?? "";
    return t("list.and", { first: names.slice(0, -1).join(t("list.separator")), last: names[names.length - 1] ?? "" });
}
