import { errorText } from "../host";
import type { HibernationCause } from "../protection";
import type { LiveServices, ServiceProcessEnded } from "../host_api";
import { LifecycleMap } from "../lifecycles";
import { withServicePreferences } from "../preferences";
import { activeService, serviceById, stopText } from "../selectors";
import type { RuntimeSnapshot, ServiceDefinition, ServiceLifecycle, ServiceStop } from "../types";
import type { HostCalls } from "./host_calls";
import type { Persistence } from "./persistence";
import type { ShellStore } from "./store";
import type { Viewport } from "./viewport";

// The lifecycle of every service as the page sees it: opening, parking and hibernating service
// webviews, the idle timers and the warm limit that hibernate services by themselves, workspace
// switches, and pages that died (crash, kill, memory cap) with their reload. The host carries
// out each step and answers with a runtime snapshot; this module decides when. Owns the
// lifecycle entries (through the store's entry writers) and `stops`.
//
// Hibernations fall in two kinds: those the user asks for (the toolbar's "Hibernate", Cold
// All, a removal or an import) and those the page starts by itself (an idle timer, the warm
// limit, a cold workspace switch, memory pressure). The latter all go through `hibernateByPolicy`,
// which holds back a service that protection.ts keeps running.

// A service whose page dies again within this time of its last start is not started again by
// the page itself: it would only crash again, so the user decides (the pane's "Reload").
export const RELOAD_GUARD_MS = 60_000;

// The memory cap the host accepts, in MiB; 0 is no cap.
export const MEMORY_LIMIT_MIN = 100;
export const MEMORY_LIMIT_MAX = 65536;

// What other concerns do at the lifecycle's steps; the controller installs them.
export interface LifecycleHooks {
    // An open of the service with this id begins: what belongs to another page goes.
    opening(id: string): void;
    // The open has left the previous service and now shows this one.
    showing(id: string): void;
    // The service's webview is about to close.
    closing(id: string): void;
    // Whether the service must stay running although the page would hibernate it by itself
    // for `cause` (protection.ts); the hook notes why.
    keeps(id: string, cause: HibernationCause): boolean;
    // The page asked to stay when the hub asked it to close.
    keptByPage(id: string): void;
}

export interface Lifecycle {
    // `leaving` names the service that was active before the caller moved the selection to
    // `service` itself (adding a service does so before it opens it); it is parked like any
    // other.
    openService(service: ServiceDefinition, leaving?: string): Promise<void>;
    parkService(service: ServiceDefinition): Promise<void>;
    hibernateService(id: string): Promise<void>;
    cancelIdleHibernation(id: string): void;
    enforceWarmLimit(): void;
    // A hibernation the page starts by itself: held back while the service is protected, and
    // asked of the page first (it may ask to stay).
    hibernateByPolicy(id: string, cause: HibernationCause): Promise<void>;
    // The user's own hibernation of a live service, asked of the page first as a browser asks a
    // closing tab: answers true when the page asked to stay (it runs on, and the user decides).
    hibernateIfPageAgrees(id: string): Promise<boolean>;
    // Takes up the service webviews that outlived an earlier page; answers what the host said.
    takeOverLive(): Promise<LiveServices>;
    // A service's page died with its web process (the host's event).
    processEnded(event: ServiceProcessEnded): void;
    dispose(): void;
    actions: LifecycleActions;
}

export interface LifecycleActions {
    openService(service: ServiceDefinition): Promise<void>;
    // Never fails towards its caller, so callers may start it without waiting.
    hibernateService(id: string): Promise<void>;
    coldAll(): Promise<void>;
    switchWorkspace(workspaceId: string): Promise<void>;
    // The pane's "Reload": the service starts afresh (its login is in its own store).
    reloadService(id: string): Promise<void>;
    // The inspector's memory cap in MiB: empty or 0 for none, otherwise held to what the host
    // accepts. It applies from the service's next start.
    setMemoryLimit(id: string, text: string): Promise<boolean>;
}

export function createLifecycle(
    store: ShellStore,
    host: HostCalls,
    persistence: Persistence,
    viewport: Viewport,
    hooks: LifecycleHooks,
): Lifecycle {
    const clock = store.clock;
    const writeStops = store.writer("stops");
    const idleTimers = new Map<string, unknown>();
    // When each service's page was last loaded afresh (a cold start), by the page's clock.
    const pageStarts = new Map<string, number>();

    // ----- open, park, hibernate ----------------------------------------------------------

    async function openService(service: ServiceDefinition, leaving?: string): Promise<void> {
        if (!viewport.element && store.viewAttached) await store.whenRendered();
        store.clearError();
        const wasWarm = store.state.lifecycles.get(service.id)?.lifecycle === "warm";
        hooks.opening(service.id);

        const releaseDrawing = store.holdDrawing();
        let opened: boolean;
        try {
            opened = await openHeld(service, leaving, wasWarm);
        } finally {
            releaseDrawing();
        }
        if (!opened) return;
        await persistence.saveConfig();
        enforceWarmLimit();
    }

    // The steps of an open up to the host's answer, drawn once at their end (see holdDrawing).
    // Answers whether the host showed the service.
    async function openHeld(service: ServiceDefinition, leaving: string | undefined, wasWarm: boolean): Promise<boolean> {
        let previous = activeService(store.state.config);
        if (previous?.id === service.id) previous = undefined;
        if (!previous && leaving !== undefined && leaving !== service.id) previous = serviceById(store.state.config, leaving);
        if (previous) await parkService(previous);

        cancelIdleHibernation(service.id);
        hooks.showing(service.id);
        store.updateConfig((config) => ({
            ...config,
            activeWorkspaceId: service.workspaceId,
            activeServiceId: service.id,
        }));
        store.setLifecycle(service.id, "starting");

        let runtime: RuntimeSnapshot;
        try {
            const launch = { id: service.id, name: service.name, url: service.url, bounds: viewport.bounds() };
            runtime = await host.call("show_service", { launch }, () =>
                host.previewSnapshot(service.id, "active-browser-preview", !wasWarm),
            );
        } catch (failure) {
            const message = errorText(failure);
            store.setLifecycle(service.id, "error", message);
            store.showError(message);
            return false;
        }
        store.writeEntry(service.id, () => ({ lifecycle: "active", lastActiveAt: clock.now(), lastRuntime: runtime }));
        if (runtime.coldStart) pageStarts.set(service.id, clock.now());
        clearStop(service.id);
        return true;
    }

    async function parkService(service: ServiceDefinition): Promise<void> {
        cancelIdleHibernation(service.id);
        if (service.hibernation.keepWarm) {
            // The host hides a kept-warm webview itself when it shows the next service.
            store.setLifecycle(service.id, "warm");
            return;
        }
        let runtime: RuntimeSnapshot;
        try {
            runtime = await host.call("park_service", { id: service.id }, () =>
                host.previewSnapshot(service.id, "warm-hidden", false),
            );
        } catch (failure) {
            // No banner: the open that parks this service goes on.
            store.setLifecycle(service.id, "error", errorText(failure));
            return;
        }
        // A service that had no webview (never opened since start-up, or hibernated) has
        // nothing to keep warm: the host answers "cold", and the page neither counts it as warm
        // nor runs an idle timer for it.
        if (runtime.status === "cold") {
            store.writeEntry(service.id, (old) => ({
                lifecycle: "cold",
                lastActiveAt: old?.lastActiveAt ?? 0,
                lastRuntime: runtime,
            }));
            return;
        }
        store.writeEntry(service.id, () => ({ lifecycle: "warm", lastActiveAt: clock.now(), lastRuntime: runtime }));
        scheduleIdleHibernation(service);
    }

    async function hibernateService(id: string): Promise<void> {
        cancelIdleHibernation(id);
        hooks.closing(id);
        store.setLifecycle(id, "hibernating");
        let runtime: RuntimeSnapshot;
        try {
            runtime = await host.call("hibernate_service", { id }, () => host.previewSnapshot(id, "cold", false));
        } catch (failure) {
            const message = errorText(failure);
            store.setLifecycle(id, "error", message);
            store.showError(message);
            return;
        }
        store.writeEntry(id, (old) => ({ lifecycle: "cold", lastActiveAt: old?.lastActiveAt ?? 0, lastRuntime: runtime }));
    }

    // A hibernation the page starts by itself, not the user. A protected service stays as it
    // is; an idle timer that found it so looks again after the same time. The page itself is
    // asked too, as a browser asks a closing tab: one that asks to stay is kept warm.
    async function hibernateByPolicy(id: string, cause: HibernationCause): Promise<void> {
        if (hooks.keeps(id, cause)) {
            if (cause === "idle") {
                const service = serviceById(store.state.config, id);
                if (service && store.state.lifecycles.get(id)?.lifecycle === "warm") scheduleIdleHibernation(service);
            }
            return;
        }
        await hibernateIfPageAgrees(id, cause === "idle");
    }

    // Asks the page whether it may close, and hibernates it if so. A page that asks to stay runs
    // on as it was (its idle timer started again when `idleAgain`); answers whether it was kept.
    async function hibernateIfPageAgrees(id: string, idleAgain: boolean): Promise<boolean> {
        cancelIdleHibernation(id);
        const before = store.state.lifecycles.get(id)?.lifecycle;
        store.setLifecycle(id, "hibernating");
        let runtime: RuntimeSnapshot;
        try {
            runtime = await host.call("try_hibernate_service", { id }, () => host.previewSnapshot(id, "cold", false));
        } catch (failure) {
            const message = errorText(failure);
            store.setLifecycle(id, "error", message);
            store.showError(message);
            return false;
        }
        if (runtime.status === "warm-kept") {
            const lifecycle = before === "active" ? "active" : "warm";
            store.writeEntry(id, (old) => ({ lifecycle, lastActiveAt: old?.lastActiveAt ?? 0, lastRuntime: runtime }));
            hooks.keptByPage(id);
            const service = serviceById(store.state.config, id);
            if (idleAgain && service) scheduleIdleHibernation(service);
            return true;
        }
        hooks.closing(id);
        store.writeEntry(id, (old) => ({ lifecycle: "cold", lastActiveAt: old?.lastActiveAt ?? 0, lastRuntime: runtime }));
        return false;
    }

    async function coldAll(): Promise<void> {
        for (const handle of idleTimers.values()) clock.clearTimeout(handle);
        idleTimers.clear();
        try {
            await host.call("hibernate_all_services", {}, () => null);
        } catch {
            // The webviews' fate is unknown; the entries stay as they were and nothing is shown.
            return;
        }
        const { config, lifecycles: old } = store.state;
        const entries = new Map<string, ServiceLifecycle>();
        for (const s of config.services) {
            if (entries.has(s.id)) continue;
            const before = old.get(s.id);
            const entry: ServiceLifecycle = { lifecycle: "cold", lastActiveAt: before?.lastActiveAt ?? 0 };
            if (before?.lastRuntime) entry.lastRuntime = before.lastRuntime;
            entries.set(s.id, entry);
        }
        store.replaceLifecycles(LifecycleMap.from(entries));
    }

    async function switchWorkspace(workspaceId: string): Promise<void> {
        const oldId = store.state.config.activeWorkspaceId;
        store.updateConfig((config) => ({ ...config, activeWorkspaceId: workspaceId }));
        if (oldId !== workspaceId && store.state.config.settings.resource.destroyOnWorkspaceSwitch) {
            const leaving = store.state.config.services.filter((s) => s.workspaceId === oldId);
            await Promise.all(leaving.map((s) => hibernateByPolicy(s.id, "workspace-switch")));
        }
        // The lowest sortOrder; ties keep the configuration's order (names are not compared).
        let first: ServiceDefinition | undefined;
        for (const s of store.state.config.services)
            if (s.workspaceId === workspaceId && (!first || s.sortOrder < first.sortOrder)) first = s;
        if (first) await openService(first);
    }

    // ----- idle timers and the warm limit -------------------------------------------------

    // The delay is the service's own idle time, or the global one when that is 0, taken when
    // the service is parked: a later edit does not change a running timer.
    function scheduleIdleHibernation(service: ServiceDefinition): void {
        cancelIdleHibernation(service.id);
        const own = service.hibernation.suspendAfterSeconds;
        const seconds =
            typeof own === "number" && own !== 0 && !Number.isNaN(own)
                ? own
                : store.state.config.settings.resource.globalSuspendAfterSeconds;
        const id = service.id;
        const handle = clock.setTimeout(() => {
            idleTimers.delete(id);
            void hibernateByPolicy(id, "idle");
        }, seconds * 1000);
        idleTimers.set(id, handle);
    }

    function cancelIdleHibernation(id: string): void {
        if (!idleTimers.has(id)) return;
        clock.clearTimeout(idleTimers.get(id));
        idleTimers.delete(id);
    }

    // At most `warmServiceLimit` services stay warm: the least recently used beyond it are
    // hibernated, all at once and not waited for. A negative limit is no limit.
    function enforceWarmLimit(): void {
        const limit = store.state.config.settings.resource.warmServiceLimit;
        if (limit < 0) return;
        const warm: [string, number][] = [];
        for (const [id, entry] of store.state.lifecycles) if (entry.lifecycle === "warm") warm.push([id, entry.lastActiveAt]);
        // Most recently used first; the sort is stable, so equal times keep the map's order.
        warm.sort((a, b) => b[1] - a[1]);
        for (const [id] of warm.slice(limit)) void hibernateByPolicy(id, "warm-limit");
    }

    // ----- the page's own restart ---------------------------------------------------------

    // The service webviews that outlived an earlier page (its web process ended and the host
    // loaded the page again): each is taken up as warm, with its idle timer, and not started
    // afresh. A host that cannot answer is taken for one with none.
    async function takeOverLive(): Promise<LiveServices> {
        let live: LiveServices = { ids: [], shellRestarts: 0 };
        try {
            live = await host.call("live_services", {}, () => live);
        } catch {
            return live;
        }
        const now = clock.now();
        for (const id of live.ids) {
            const service = serviceById(store.state.config, id);
            if (!service) continue;
            store.writeEntry(id, (old) => ({ ...(old ?? {}), lifecycle: "warm", lastActiveAt: now }));
            pageStarts.set(id, now);
            if (!service.hibernation.keepWarm) scheduleIdleHibernation(service);
        }
        return live;
    }

    // ----- pages that died ----------------------------------------------------------------

    function clearStop(id: string): void {
        if (!store.state.stops.has(id)) return;
        const stops = new Map(store.state.stops);
        stops.delete(id);
        writeStops({ stops });
    }

    // The host has already closed the webview. A page past its memory cap is shown as
    // hibernated. A crash of the service in view that ran for a while is answered by starting
    // it again at once; one that comes again within RELOAD_GUARD_MS of the page's start, or a
    // crash of a service out of view, waits for the user, with the reason and a "Reload" in its
    // pane.
    function processEnded({ id, reason, memoryLimitMiB }: ServiceProcessEnded): void {
        const service = serviceById(store.state.config, id);
        if (!service) return;
        cancelIdleHibernation(id);
        const stop: ServiceStop = { reason, memoryLimitMiB };
        const stops = new Map(store.state.stops).set(id, stop);
        if (reason === "memory-limit") {
            store.setLifecycle(id, "cold");
            writeStops({ stops });
            return;
        }
        const started = pageStarts.get(id);
        const inView = activeService(store.state.config)?.id === id && store.state.lifecycles.get(id)?.lifecycle === "active";
        if (inView && started !== undefined && clock.now() - started >= RELOAD_GUARD_MS) {
            void openService(service);
            return;
        }
        store.setLifecycle(id, "error", stopText(service.name, stop));
        writeStops({ stops });
    }

    return {
        openService,
        parkService,
        hibernateService,
        cancelIdleHibernation,
        enforceWarmLimit,
        hibernateByPolicy,
        hibernateIfPageAgrees: (id) => hibernateIfPageAgrees(id, false),
        takeOverLive,
        processEnded,
        dispose() {
            for (const handle of idleTimers.values()) clock.clearTimeout(handle);
            idleTimers.clear();
        },
        actions: {
            openService: (service) => openService(service),
            hibernateService,
            coldAll,
            switchWorkspace,
            async reloadService(id) {
                const service = serviceById(store.state.config, id);
                if (!service) return;
                await openService(service);
            },
            setMemoryLimit(id, text) {
                const value = Math.floor(Number(text.trim() === "" ? "0" : text));
                const limit =
                    !Number.isFinite(value) || value <= 0 ? 0 : Math.min(Math.max(value, MEMORY_LIMIT_MIN), MEMORY_LIMIT_MAX);
                return persistence.updatePreferences((p) =>
                    withServicePreferences(p, id, (s) => ({ ...s, memoryLimitMiB: limit })),
                );
            },
        },
    };
}
