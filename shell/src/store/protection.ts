import { bridge } from "../host";
import type { MemoryPressureWarning, ServiceActivity, ServiceTitleChanged } from "../host_api";
import { t } from "../i18n";
import { servicePreferences, withServicePreferences } from "../preferences";
import {
    keepReasons,
    listens,
    nextWake,
    pressureChoice,
    serviceFacts,
    SETTLE_MS,
    WAKE_LIMIT_MS,
    wakeBlocker,
    type HibernationCause,
    type PressureLevel,
    type ProtectionFacts,
} from "../protection";
import { activeService, serviceById } from "../selectors";
import { readUnread } from "../unread";
import type { ServiceDefinition } from "../types";
import type { HostCalls } from "./host_calls";
import type { Lifecycle } from "./lifecycle";
import type { Persistence } from "./persistence";
import type { ShellStore } from "./store";
import type { Viewport } from "./viewport";

// Keeping services that the user would miss, and hearing the ones that sleep. The lifecycle asks
// `keeps` before each hibernation it starts by itself; this module holds what the host reports
// of each page (typed text, capture, sound) and the page's own refusal to close, frees warm
// services under memory pressure, asks before the user's Hibernate or Cold All drops typed
// text, and wakes sleeping services that listen, one at a time and out of sight, to read their
// count. Owns `protection`, `waking` and `discardQuestion`; the listening choices live in the
// preferences (saved by persistence).

// A count seen in a title is written down again only after this long: the file is not
// rewritten at every message.
const COUNT_NOTE_MS = 60 * 60 * 1000;
// How often the page looks whether a sleeper is due, at most.
const WAKE_TICK_MS = 60_000;
// A title of a woken page that arrives this long after its wake ended still counts.
const WAKE_GRACE_MS = 10_000;

export interface Protection {
    keeps(id: string, cause: HibernationCause): boolean;
    keptByPage(id: string): void;
    // The user opened the service: what the page refused or pressure did is over.
    shown(id: string): void;
    activityChanged(event: ServiceActivity): void;
    memoryPressure(event: MemoryPressureWarning): void;
    titleChanged(event: ServiceTitleChanged): void;
    // Starts looking for sleepers to wake; the first wake comes after one interval.
    start(): void;
    dispose(): void;
    actions: ProtectionActions;
}

export interface ProtectionActions {
    // The user's own hibernations: they ask first when typed text would be dropped.
    hibernateService(id: string): Promise<void>;
    coldAll(): Promise<void>;
    // The answer to the question: discard the text (hibernate), or keep those services running.
    answerDiscard(discard: boolean): Promise<void>;
    setListenInBackground(id: string, listen: boolean): Promise<boolean>;
    setKeepNotifyingRunning(keep: boolean): Promise<boolean>;
    // Seconds between wakes of a sleeping service; empty or 0 for never.
    setWakeInterval(text: string): Promise<boolean>;
}

export function createProtection(
    store: ShellStore,
    host: HostCalls,
    persistence: Persistence,
    lifecycle: Lifecycle,
    viewport: Viewport,
): Protection {
    const clock = store.clock;
    const write = store.writer("protection", "waking", "discardQuestion");
    let lastPressureAt = 0;
    let startedAt = 0;
    let tick: unknown = undefined;
    let disposed = false;
    // When each service was last heard from: woken, or running.
    const lastHeard = new Map<string, number>();
    let wake: { id: string; before: number; settle: unknown; limit: unknown } | null = null;
    // The wake that ended last: a title its page sent just before it closed may reach the page
    // just after, and still counts.
    let lastWake: { id: string; before: number; until: number; told: boolean } | null = null;

    function facts(id: string): ProtectionFacts {
        return store.state.protection.get(id) ?? { keptByPage: false, memoryHibernated: false };
    }

    function setFacts(id: string, change: (old: ProtectionFacts) => ProtectionFacts): void {
        write({ protection: new Map(store.state.protection).set(id, change(facts(id))) });
    }

    function keeps(id: string, cause: HibernationCause): boolean {
        return keepReasons(serviceFacts(store.state, id), clock.now(), cause).length > 0;
    }

    function unsaved(id: string): boolean {
        const own = facts(id);
        return own.keptByPage || own.activity?.unsavedInput === true;
    }

    // ----- memory pressure ----------------------------------------------------------------

    function memoryPressure({ level }: MemoryPressureWarning): void {
        if (level !== "low" && level !== "medium" && level !== "critical") return;
        lastPressureAt = clock.now();
        const inView = activeService(store.state.config)?.id;
        const candidates = [];
        for (const [id, entry] of store.state.lifecycles) {
            if (entry.lifecycle !== "warm" || id === inView || !serviceById(store.state.config, id)) continue;
            candidates.push({ id, lastActiveAt: entry.lastActiveAt, facts: serviceFacts(store.state, id) });
        }
        for (const id of pressureChoice(candidates, level as PressureLevel, clock.now())) {
            setFacts(id, (old) => ({ ...old, memoryHibernated: true }));
            void lifecycle.hibernateByPolicy(id, "memory-pressure");
        }
    }

    // ----- the user's own hibernations ----------------------------------------------------

    function liveIds(): string[] {
        const ids: string[] = [];
        for (const [id, entry] of store.state.lifecycles)
            if (entry.lifecycle === "active" || entry.lifecycle === "warm" || entry.lifecycle === "starting") ids.push(id);
        return ids;
    }

    function ask(ids: string[], all: boolean): void {
        const names = ids.map((id) => serviceById(store.state.config, id)?.name ?? id);
        write({ discardQuestion: { ids, names, all } });
    }

    async function hibernateService(id: string): Promise<void> {
        if (!liveIds().includes(id)) {
            await lifecycle.actions.hibernateService(id);
            return;
        }
        // Text the hub saw typed is asked about at once; otherwise the page is asked first, and
        // one that objects (text the hub could not see) makes the same question.
        if (unsaved(id) || (await lifecycle.hibernateIfPageAgrees(id))) ask([id], false);
    }

    async function coldAll(): Promise<void> {
        const typed = liveIds().filter(unsaved);
        if (typed.length > 0) {
            ask(typed, true);
            return;
        }
        await lifecycle.actions.coldAll();
    }

    async function answerDiscard(discard: boolean): Promise<void> {
        const question = store.state.discardQuestion;
        if (!question) return;
        write({ discardQuestion: null });
        if (discard) {
            if (question.all) await lifecycle.actions.coldAll();
            else await Promise.all(question.ids.map((id) => lifecycle.actions.hibernateService(id)));
            return;
        }
        // "Keep": those services run on; Cold All still frees every other one.
        if (question.all) {
            const others = liveIds().filter((id) => !question.ids.includes(id));
            await Promise.all(others.map((id) => lifecycle.actions.hibernateService(id)));
        }
    }

    // ----- titles: counts seen, and the settling of a woken page --------------------------

    function titleChanged({ id, title }: ServiceTitleChanged): void {
        const service = serviceById(store.state.config, id);
        if (!service) return;
        const reading = title.trim() === "" ? 0 : readUnread(title);
        if (typeof reading === "number" && reading > 0) {
            const now = clock.now();
            if (now - servicePreferences(store.state.preferences, id).countSeenAtMs >= COUNT_NOTE_MS)
                void persistence.updatePreferences((p) =>
                    withServicePreferences(p, id, (s) => ({ ...s, countSeenAtMs: now })),
                );
        }
        if (lastWake?.id === id && !lastWake.told && clock.now() <= lastWake.until) tellIfRisen(lastWake);
        if (wake?.id === id && title.trim() !== "") {
            clock.clearTimeout(wake.settle);
            wake.settle = clock.setTimeout(() => void endWake(), SETTLE_MS);
        }
    }

    // ----- waking sleepers ----------------------------------------------------------------

    function intervalMs(): number {
        return store.state.preferences.wakeIntervalSeconds * 1000;
    }

    // Looks for a sleeper to wake now and then, while wakes are on (an interval above 0).
    function scheduleTick(): void {
        clock.clearTimeout(tick);
        tick = undefined;
        const interval = intervalMs();
        if (disposed || interval <= 0) return;
        tick = clock.setTimeout(() => {
            tick = undefined;
            void lookForSleepers().finally(scheduleTick);
        }, Math.min(interval, WAKE_TICK_MS));
    }

    function worthWaking(service: ServiceDefinition, now: number): boolean {
        const own = serviceFacts(store.state, service.id);
        if (!own.listenInBackground) return false;
        return listens(own, now) || service.unreadCount > 0;
    }

    async function lookForSleepers(): Promise<void> {
        if (wake || disposed || !bridge() || store.state.loading) return;
        const now = clock.now();
        const { config, lifecycles } = store.state;
        const sleepers = config.services
            .filter((s) => (lifecycles.get(s.id)?.lifecycle ?? "cold") === "cold")
            .map((s) => ({ id: s.id, worthWaking: worthWaking(s, now), lastHeardAt: lastHeard.get(s.id) ?? startedAt }));
        const id = nextWake(sleepers, intervalMs(), now);
        if (!id) return;
        let session = { locked: false, onBattery: false, batteryPercent: -1 };
        try {
            session = await host.call("session_state", {}, () => session);
        } catch {
            return;
        }
        if (wakeBlocker({ ...session, lastPressureAt }, clock.now()) !== null) return;
        const service = serviceById(store.state.config, id);
        if (wake || !service || (store.state.lifecycles.get(id)?.lifecycle ?? "cold") !== "cold") return;
        lastHeard.set(id, clock.now());
        wake = { id, before: service.unreadCount, settle: undefined, limit: undefined };
        write({ waking: id });
        const launch = { id, name: service.name, url: service.url, bounds: viewport.bounds() };
        try {
            await host.call("start_service_hidden", { launch }, () => host.previewSnapshot(id, "warm-hidden", true));
        } catch {
            wake = null;
            write({ waking: null });
            return;
        }
        if (wake?.id === id) wake.limit = clock.setTimeout(() => void endWake(), WAKE_LIMIT_MS);
    }

    // The woken page's title has settled (or its time is up): it goes back to sleep, unless the
    // user opened it meanwhile, and a count that rose is told once.
    async function endWake(): Promise<void> {
        const ended = wake;
        if (!ended) return;
        clock.clearTimeout(ended.settle);
        clock.clearTimeout(ended.limit);
        wake = null;
        write({ waking: null });
        lastHeard.set(ended.id, clock.now());
        if ((store.state.lifecycles.get(ended.id)?.lifecycle ?? "cold") === "cold") {
            try {
                await host.call("hibernate_service", { id: ended.id }, () => host.previewSnapshot(ended.id, "cold", false));
            } catch {
                // The webview's fate is unknown; the next open finds it either way.
            }
        }
        lastWake = { id: ended.id, before: ended.before, until: clock.now() + WAKE_GRACE_MS, told: false };
        tellIfRisen(lastWake);
    }

    function tellIfRisen(ended: { id: string; before: number; told: boolean }): void {
        const service = serviceById(store.state.config, ended.id);
        if (!service || service.unreadCount <= ended.before) return;
        ended.told = true;
        tellRise(service, service.unreadCount - ended.before);
    }

    // One desktop notification for the service, unless it is muted or do-not-disturb is on; a
    // click opens the service.
    function tellRise(service: ServiceDefinition, rise: number): void {
        const preferences = store.state.preferences;
        if (preferences.doNotDisturb || servicePreferences(preferences, service.id).muted) return;
        if (typeof Notification === "undefined") return;
        try {
            const note = new Notification(t("notify.rise", { count: rise, name: service.name }));
            note.onclick = () => {
                const current = serviceById(store.state.config, service.id);
                void host.call("show_shell", {}, () => null).catch(() => {});
                if (current) void lifecycle.actions.openService(current);
            };
        } catch {
            // A page that may not notify says nothing.
        }
    }

    return {
        keeps,
        keptByPage(id) {
            setFacts(id, (old) => ({ ...old, keptByPage: true }));
        },
        shown(id) {
            lastHeard.set(id, clock.now());
            const own = store.state.protection.get(id);
            if (own && (own.keptByPage || own.memoryHibernated))
                setFacts(id, (old) => ({ ...old, keptByPage: false, memoryHibernated: false }));
        },
        activityChanged(event) {
            if (!serviceById(store.state.config, event.id)) return;
            setFacts(event.id, (old) => ({ ...old, activity: event }));
        },
        memoryPressure,
        titleChanged,
        start() {
            startedAt = clock.now();
            scheduleTick();
        },
        dispose() {
            disposed = true;
            clock.clearTimeout(tick);
            if (wake) {
                clock.clearTimeout(wake.settle);
                clock.clearTimeout(wake.limit);
            }
        },
        actions: {
            hibernateService,
            coldAll,
            answerDiscard,
            setListenInBackground(id, listen) {
                return persistence.updatePreferences((p) =>
                    withServicePreferences(p, id, (s) => ({ ...s, listenInBackground: listen })),
                );
            },
            setKeepNotifyingRunning(keep) {
                return persistence.updatePreferences((p) => ({ ...p, keepNotifyingServicesRunning: keep }));
            },
            setWakeInterval(text) {
                const value = Math.floor(Number(text.trim() === "" ? "0" : text));
                const seconds = !Number.isFinite(value) || value <= 0 ? 0 : Math.min(Math.max(value, 5), 86400);
                const saved = persistence.updatePreferences((p) => ({ ...p, wakeIntervalSeconds: seconds }));
                if (!wake) scheduleTick();
                return saved;
            },
        },
    };
}
