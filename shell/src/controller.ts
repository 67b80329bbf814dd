import {
    type ActivitySource,
    COUNT_SAVE_MS,
    recordedDecision,
    sameQuestion,
    TitleReadings,
    withDecision,
    withoutDecision,
} from "./attention";
import {
    activeLifecycle,
    activeService,
    emptyPreferences,
    serviceById,
    servicePreferences,
    stopText,
    unreadTotal,
    withServicePreferences,
} from "./derived";
import type { CatalogueEntry } from "./catalogue";
import {
    checkedUrl,
    duplicateOf,
    newService,
    newWorkspace,
    numberValue,
    type ServiceChanges,
    successorOf,
    withoutService,
    withoutWorkspace,
    withResource,
    withServiceChanges,
    withServiceInWorkspace,
    withServiceMoved,
    withServicePlaced,
    withWorkspaceName,
    withWorkspacePlaced,
} from "./editing";
import { bridge, callHost as sendCommand, errorText, onHostEvent } from "./host";
import type {
    CommandName,
    ConfigFileChanged,
    HostCommands,
    LiveServices,
    PermissionRequest,
    ServiceDownload,
    ServiceFindResult,
    ServiceProcessEnded,
    ServiceShortcut,
    ServiceTitleChanged,
} from "./host_api";
import { LifecycleMap } from "./lifecycles";
import { showUnreadNotice } from "./notifications";
import { builtInProfile } from "./profile";
import { type KeyPress, shortcutFor, type Shortcut, type ZoomStep, zoomAfter } from "./shortcuts";
import { readUnread, type UnreadReading } from "./unread";
import type {
    AppConfig,
    Confirmation,
    DownloadEntry,
    Lifecycle,
    Preferences,
    ResourceSettings,
    ServiceBounds,
    ServiceDefinition,
    ServiceLifecycle,
    ServiceRuntime,
    ServiceStop,
    ShellState,
    WorkspaceRemoval,
} from "./types";

// The page's state and the lifecycle of every service as the page sees it. The host carries
// out each decision (show, park, resize, hibernate, save) and answers; this class decides when.
// It alone changes the state: views, key presses and the host's events reach it through its
// named actions. It holds no view code: a view subscribes to the state, tells it when it has
// drawn, and hands it the viewport element to measure.

export interface Clock {
    now(): number;
    setTimeout(callback: () => void, ms: number): unknown;
    clearTimeout(handle: unknown): void;
}

export interface SizeObserver {
    observe(element: Element): void;
    disconnect(): void;
}

export interface ControllerOptions {
    clock?: Clock;
    // Returns undefined where the engine has no size observation.
    createSizeObserver?: (onChange: () => void) => SizeObserver | undefined;
    // Where the keyboard shortcuts listen; the page's window by default.
    keyTarget?: EventTarget;
    // The page starts the controller before it draws its view (see whenLoaded): whatever waits
    // for the view then waits for it to come, as it would for a view attached already.
    viewToCome?: boolean;
}

// Looked up at each call, so that timers faked by a test or the page's own globals apply.
const systemClock: Clock = {
    now: () => Date.now(),
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function systemSizeObserver(onChange: () => void): SizeObserver | undefined {
    if (typeof globalThis.ResizeObserver !== "function") return undefined;
    return new globalThis.ResizeObserver(() => onChange());
}

// The viewport's place when it cannot be measured (no view yet).
export const DEFAULT_BOUNDS: Readonly<ServiceBounds> = { x: 296, y: 86, width: 760, height: 560 };

// After a failed start-up the page runs on its built-in profile. Saving that profile would
// replace whatever the user has stored (the file may be fine and only a later step failed), so
// saves stay off for the rest of the session and the banner says so.
export function unsavedNotice(reason: string): string {
    return `${reason} (the built-in profile is in use; changes are kept for this session and not saved)`;
}

// A service whose page dies again within this time of its last start is not started again by
// the page itself: it would only crash again, so the user decides (the pane's "Reload").
export const RELOAD_GUARD_MS = 60_000;

// How long the notice after the page's own restart stays.
export const NOTICE_MS = 8_000;

// How long an open may keep its steps from being drawn (see `holdDrawing`): under the time a
// person notices as a delay after a click, over what a host needs to show a live webview.
export const OPEN_DRAW_DELAY_MS = 80;

export const SHELL_RESTART_NOTICE = "The hub's page stopped and was loaded again; your services kept running.";

// The memory cap the host accepts, in MiB; 0 is no cap.
export const MEMORY_LIMIT_MIN = 100;
export const MEMORY_LIMIT_MAX = 65536;

// What a form's submit did: whether the page took the entry (the form then empties), and the
// work that the entry started (saving, opening).
export interface Submission {
    accepted: boolean;
    done: Promise<void>;
}

const REFUSED: Submission = { accepted: false, done: Promise.resolve() };

export const LAST_SERVICE_MESSAGE = "The last service cannot be removed: the hub keeps at least one";
export const LAST_WORKSPACE_MESSAGE = "The last workspace cannot be removed";

interface Waiter {
    version: number;
    resolve: () => void;
}

export class ShellController {
    private m_state: ShellState;
    private m_version = 0;
    private m_renderedVersion = -1;
    private m_listeners = new Set<() => void>();
    private m_drawHolds = 0;
    private m_drawPending = false;
    private m_waiters: Waiter[] = [];
    private m_viewAttached = false;
    private readonly m_loaded: Promise<void>;
    private m_markLoaded: () => void = () => {};
    private m_viewport: Element | null = null;
    private m_observer: SizeObserver | undefined;
    private m_idleTimers = new Map<string, unknown>();
    private m_saveBlockedReason: string | null = null;
    private m_preferencesBlockedReason: string | null = null;
    private m_starting: Promise<void> | undefined;
    private m_disposed = false;
    private readonly m_clock: Clock;
    private readonly m_createSizeObserver: (onChange: () => void) => SizeObserver | undefined;
    private readonly m_keyTarget: EventTarget | undefined;
    private m_unsubscribeHost: (() => void)[] = [];
    private m_findFocusRequests = 0;
    private readonly m_onKey = (event: Event) => this.handleShortcut(event as KeyboardEvent);
    private readonly m_onTitle = (event: ServiceTitleChanged) => this.titleChanged(event);
    private readonly m_onServiceKey = (event: ServiceShortcut) => this.serviceShortcut(event);
    private readonly m_onFindResult = (event: ServiceFindResult) => this.findResult(event);
    private readonly m_onProcessEnded = (event: ServiceProcessEnded) => this.processEnded(event);
    private readonly m_onDownload = (event: ServiceDownload) => this.downloadChanged(event);
    // When each service's page was last loaded afresh (a cold start), by the page's clock.
    private m_pageStarts = new Map<string, number>();
    private m_noticeTimer: unknown;
    private m_titleReadings: TitleReadings;
    private m_countSave: unknown = undefined;
    private readonly m_onConfigFile = (event: ConfigFileChanged) => this.configFileChanged(event);

    constructor(options: ControllerOptions = {}) {
        this.m_clock = options.clock ?? systemClock;
        this.m_createSizeObserver = options.createSizeObserver ?? systemSizeObserver;
        this.m_keyTarget = options.keyTarget ?? (typeof window !== "undefined" ? window : undefined);
        this.m_viewAttached = options.viewToCome ?? false;
        this.m_loaded = new Promise((resolve) => (this.m_markLoaded = resolve));
        this.m_state = {
            mode: bridge() ? "host" : "preview",
            config: builtInProfile(),
            lifecycles: LifecycleMap.empty(),
            storage: null,
            errorText: "",
            loading: true,
            titles: new Map(),
            stops: new Map(),
            downloads: [],
            notice: "",
            preferences: emptyPreferences(),
            confirmation: null,
            find: null,
            activity: new Map(),
            prompts: [],
            fileConflict: null,
        };
        this.m_titleReadings = new TitleReadings(this.m_clock, (id, reading) => this.applyReading(id, reading));
    }

    // ----- state --------------------------------------------------------------------------

    get state(): ShellState {
        return this.m_state;
    }

    // Increases with every change; a view reports the version it has drawn.
    get version(): number {
        return this.m_version;
    }

    // True once a start-up step failed: the page then never sends the configuration.
    get savesBlocked(): boolean {
        return this.m_saveBlockedReason !== null;
    }

    // Pending idle timers by service id, for the view of tests and diagnostics.
    get idleTimerIds(): string[] {
        return [...this.m_idleTimers.keys()];
    }

    subscribe(listener: () => void): () => void {
        this.m_listeners.add(listener);
        return () => this.m_listeners.delete(listener);
    }

    // Replaces the state object with a copy carrying the changed fields.
    private patch(changes: Partial<ShellState>): void {
        const current = this.m_state as unknown as Record<string, unknown>;
        const incoming = changes as Record<string, unknown>;
        if (Object.keys(incoming).every((key) => current[key] === incoming[key])) return;
        this.m_state = { ...this.m_state, ...changes };
        this.m_version++;
        if (this.m_drawHolds > 0) this.m_drawPending = true;
        else this.notifyViews();
    }

    private notifyViews(): void {
        // A Set visits what is added during the walk and skips what is removed.
        for (const listener of this.m_listeners) listener();
    }

    // Keeps the views from drawing until the returned release is called, or at the latest for
    // OPEN_DRAW_DELAY_MS. An open changes the page several times (the old service parked, the
    // new one starting, then active) within the few milliseconds the host takes to answer. Each
    // change drawn is a repaint of the page, and the page paints on the same thread that
    // receives the host's answers, so drawing the steps in between would hold the answer back by
    // a whole repaint. Held, the open is drawn once, when it is done; a host slower than the
    // delay gets its steps drawn as they come. The state itself changes at once, step by step.
    private holdDrawing(): () => void {
        this.m_drawHolds++;
        let held = true;
        const release = () => {
            if (!held) return;
            held = false;
            this.m_clock.clearTimeout(timer);
            this.m_drawHolds--;
            if (this.m_drawHolds === 0 && this.m_drawPending && !this.m_disposed) {
                this.m_drawPending = false;
                this.notifyViews();
            }
        };
        const timer = this.m_clock.setTimeout(release, OPEN_DRAW_DELAY_MS);
        return release;
    }

    // Replaces the configuration by what `change` builds from the current one, so that an
    // answer arriving late never writes back a copy taken before another change.
    private updateConfig(change: (config: AppConfig) => AppConfig): void {
        this.patch({ config: change(this.m_state.config) });
    }

    // Replaces one service's entry by what `change` builds from its current entry.
    private writeEntry(id: string, change: (old: ServiceLifecycle | undefined) => ServiceLifecycle): void {
        const lifecycles = this.m_state.lifecycles;
        this.patch({ lifecycles: lifecycles.with(id, change(lifecycles.get(id))) });
    }

    // ----- the view's side ----------------------------------------------------------------

    attachView(): void {
        this.m_viewAttached = true;
    }

    detachView(): void {
        this.m_viewAttached = false;
        this.m_viewport = null;
        this.releaseWaiters();
    }

    setViewport(element: Element | null): void {
        if (element === this.m_viewport) return;
        this.m_viewport = element;
        // A viewport drawn anew after start-up is watched in place of the old one.
        if (this.m_observer) {
            this.m_observer.disconnect();
            if (element) this.m_observer.observe(element);
        }
    }

    // A stable ref callback for the viewport element: a new function on each draw would make
    // the view hand the element over again, and the size observer report it again.
    readonly viewportRef = (element: Element | null): void => this.setViewport(element);

    get viewport(): Element | null {
        return this.m_viewport;
    }

    // Called by the view after it has committed the state of `version` to the document.
    rendered(version: number): void {
        if (version > this.m_renderedVersion) this.m_renderedVersion = version;
        const ready = this.m_waiters.filter((w) => w.version <= this.m_renderedVersion);
        if (!ready.length) return;
        this.m_waiters = this.m_waiters.filter((w) => w.version > this.m_renderedVersion);
        for (const w of ready) w.resolve();
    }

    // Resolves once start-up has loaded the configuration and sent the badge, or has failed
    // to. The page draws its view then: drawn earlier, the loading state would put a rendering
    // update of the page between start-up's host calls, and each answer would wait behind it.
    whenLoaded(): Promise<void> {
        return this.m_loaded;
    }

    // Resolves once the view has drawn the current state; at once when no view is attached.
    whenRendered(): Promise<void> {
        if (!this.m_viewAttached || this.m_renderedVersion >= this.m_version) return Promise.resolve();
        return new Promise((resolve) => this.m_waiters.push({ version: this.m_version, resolve }));
    }

    private releaseWaiters(): void {
        const waiters = this.m_waiters;
        this.m_waiters = [];
        for (const w of waiters) w.resolve();
    }

    // ----- calling the host ---------------------------------------------------------------

    // Sends a command when the bridge is there; otherwise answers with the fallback and sends
    // nothing (browser preview).
    private async callHost<K extends CommandName, F = HostCommands[K]["result"]>(
        name: K,
        args: HostCommands[K]["args"],
        fallback: () => F,
    ): Promise<HostCommands[K]["result"] | F> {
        if (!bridge()) return fallback();
        return await sendCommand(name, args);
    }

    private previewSnapshot(id: string, status: string, coldStart: boolean): ServiceRuntime {
        return {
            id,
            label: `browser-preview-${id}`,
            status,
            coldStart,
            dataDir: "browser preview mode",
            timestampMs: this.m_clock.now(),
        };
    }

    // ----- start-up and teardown ----------------------------------------------------------

    // Adds the key handler, listens to the host and runs the start-up sequence once; later calls
    // get the same run.
    start(): Promise<void> {
        if (!this.m_starting) {
            this.m_keyTarget?.addEventListener("keydown", this.m_onKey);
            this.m_unsubscribeHost = [
                onHostEvent("service-title-changed", this.m_onTitle),
                onHostEvent("service-shortcut", this.m_onServiceKey),
                onHostEvent("service-find-result", this.m_onFindResult),
                onHostEvent("service-process-ended", this.m_onProcessEnded),
                onHostEvent("service-download", this.m_onDownload),
                onHostEvent("permission-requested", (request) => this.permissionRequested(request)),
                onHostEvent("service-notified", ({ id }) => this.serviceNotified(id)),
                onHostEvent("service-notification-clicked", ({ id }) => this.notificationClicked(id)),
                onHostEvent("do-not-disturb-changed", ({ doNotDisturb }) =>
                    this.patch({ preferences: { ...this.m_state.preferences, doNotDisturb } }),
                ),
                onHostEvent("config-file-changed", this.m_onConfigFile),
            ];
            this.m_starting = this.startShell();
        }
        return this.m_starting;
    }

    async startShell(): Promise<void> {
        this.patch({ mode: bridge() ? "host" : "preview", loading: true, errorText: "" });
        // The page shows its loading state meanwhile; the loaded one is drawn once, after the
        // badge, rather than between each of these answers (see holdDrawing).
        const releaseDrawing = this.holdDrawing();
        try {
            let live: LiveServices;
            try {
                const config = await this.callHost("load_config", {}, builtInProfile);
                this.patch({ config });
                const storage = await this.callHost("storage_locations", {}, () => null);
                this.patch({ storage: storage ?? null });
                this.ensureLifecycles();
                live = await this.liveServices();
                await this.updateBadge();
            } finally {
                releaseDrawing();
                this.m_markLoaded();
            }
            const active = activeService(this.m_state.config);
            // A page loaded again after its own process ended shows the active service again
            // as it was (its webview lives on), whatever the launch setting says.
            const reattach = active !== undefined && live.ids.includes(active.id);
            if (active && (reattach || this.m_state.config.settings.launchServicesOnStart)) {
                await this.whenRendered();
                await this.openService(active);
            }
            if (live.shellRestarts > 0) this.showNotice(SHELL_RESTART_NOTICE);
            // Last: nothing before needs them (the host reads them itself when it starts a
            // service), so the configuration shows without waiting for them.
            await this.loadPreferences();
        } catch (failure) {
            const reason = errorText(failure);
            this.m_saveBlockedReason = reason;
            this.patch({ errorText: unsavedNotice(reason), config: builtInProfile() });
            this.ensureLifecycles();
        }
        this.patch({ loading: false });
        if (this.m_disposed) return;
        // Observing after start-up means the first observation measures the final layout.
        this.m_observer = this.m_createSizeObserver(() => this.resizeActiveService());
        if (this.m_observer && this.m_viewport) this.m_observer.observe(this.m_viewport);
    }

    // The service webviews that outlived an earlier page (its web process ended and the host
    // loaded the page again): each is taken up as warm, with its idle timer, and not started
    // afresh. A host that cannot answer is taken for one with none.
    private async liveServices(): Promise<LiveServices> {
        let live: LiveServices = { ids: [], shellRestarts: 0 };
        try {
            live = await this.callHost("live_services", {}, () => live);
        } catch {
            return live;
        }
        const now = this.m_clock.now();
        for (const id of live.ids) {
            const service = serviceById(this.m_state.config, id);
            if (!service) continue;
            this.writeEntry(id, (old) => ({ ...(old ?? {}), lifecycle: "warm", lastActiveAt: now }));
            this.m_pageStarts.set(id, now);
            if (!service.hibernation.keepWarm) this.scheduleIdleHibernation(service);
        }
        return live;
    }

    private showNotice(text: string): void {
        this.m_clock.clearTimeout(this.m_noticeTimer);
        this.patch({ notice: text });
        this.m_noticeTimer = this.m_clock.setTimeout(() => this.patch({ notice: "" }), NOTICE_MS);
    }

    // A preferences file that cannot be read is reported and left alone: the page then keeps
    // its choices for this session only, and the host refuses to replace the file anyway.
    private async loadPreferences(): Promise<void> {
        try {
            const preferences = await this.callHost("load_preferences", {}, emptyPreferences);
            this.patch({ preferences });
            this.m_preferencesBlockedReason = null;
        } catch (failure) {
            const reason = errorText(failure);
            this.m_preferencesBlockedReason = reason;
            this.patch({ errorText: reason });
        }
    }

    // Changes the preferences and saves them; the host answers them as saved (entries of
    // services that no longer exist dropped). Answers whether they were saved.
    async updatePreferences(change: (preferences: Preferences) => Preferences): Promise<boolean> {
        const next = change(this.m_state.preferences);
        this.patch({ preferences: next });
        if (this.m_preferencesBlockedReason !== null) {
            this.patch({ errorText: this.m_preferencesBlockedReason });
            return false;
        }
        try {
            const saved = await this.callHost("save_preferences", { preferences: next }, () => next);
            if (this.m_state.preferences === next) this.patch({ preferences: saved });
            return true;
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
            return false;
        }
    }

    dispose(): void {
        this.m_disposed = true;
        this.m_keyTarget?.removeEventListener("keydown", this.m_onKey);
        for (const unsubscribe of this.m_unsubscribeHost) unsubscribe();
        this.m_unsubscribeHost = [];
        this.m_observer?.disconnect();
        this.m_observer = undefined;
        for (const handle of this.m_idleTimers.values()) this.m_clock.clearTimeout(handle);
        this.m_idleTimers.clear();
        this.m_clock.clearTimeout(this.m_noticeTimer);
        this.m_titleReadings.dispose();
        if (this.m_countSave !== undefined) this.m_clock.clearTimeout(this.m_countSave);
        this.m_countSave = undefined;
    }

    // ----- lifecycle entries --------------------------------------------------------------

    ensureLifecycles(): void {
        const { config, lifecycles } = this.m_state;
        let next = lifecycles;
        for (const s of config.services) if (!next.has(s.id)) next = next.with(s.id, { lifecycle: "cold", lastActiveAt: 0 });
        if (next !== lifecycles) this.patch({ lifecycles: next });
    }

    setLifecycle(id: string, lifecycle: Lifecycle, error?: string): void {
        this.writeEntry(id, (old) => {
            const entry: ServiceLifecycle = { ...(old ?? { lastActiveAt: 0 }), lifecycle };
            if (error !== undefined) entry.error = error;
            else delete entry.error;
            return entry;
        });
    }

    // ----- open, park, hibernate ----------------------------------------------------------

    // `leaving` names the service that was active before the caller moved the selection to S
    // itself (adding a service does so before it opens it); it is parked like any other.
    async openService(service: ServiceDefinition, leaving?: string): Promise<void> {
        if (!this.m_viewport && this.m_viewAttached) await this.whenRendered();
        this.patch({ errorText: "" });
        const wasWarm = this.m_state.lifecycles.get(service.id)?.lifecycle === "warm";
        // A search belongs to the page it was made in.
        if (this.m_state.find && this.m_state.find.serviceId !== service.id) this.closeFind(false);

        const releaseDrawing = this.holdDrawing();
        let opened: boolean;
        try {
            opened = await this.openHeld(service, leaving, wasWarm);
        } finally {
            releaseDrawing();
        }
        if (!opened) return;
        await this.saveConfig();
        this.enforceWarmLimit();
    }

    // The steps of an open up to the host's answer, drawn once at their end (see holdDrawing).
    // Answers whether the host showed the service.
    private async openHeld(service: ServiceDefinition, leaving: string | undefined, wasWarm: boolean): Promise<boolean> {
        let previous = activeService(this.m_state.config);
        if (previous?.id === service.id) previous = undefined;
        if (!previous && leaving !== undefined && leaving !== service.id)
            previous = serviceById(this.m_state.config, leaving);
        if (previous) await this.parkService(previous);

        this.cancelIdleHibernation(service.id);
        this.clearActivity(service.id, "notification");
        this.updateConfig((config) => ({
            ...config,
            activeWorkspaceId: service.workspaceId,
            activeServiceId: service.id,
        }));
        this.setLifecycle(service.id, "starting");

        let runtime: ServiceRuntime;
        try {
            const launch = { id: service.id, name: service.name, url: service.url, bounds: this.viewportBounds() };
            runtime = await this.callHost("show_service", { launch }, () =>
                this.previewSnapshot(service.id, "active-browser-preview", !wasWarm),
            );
        } catch (failure) {
            const message = errorText(failure);
            this.setLifecycle(service.id, "error", message);
            this.patch({ errorText: message });
            return false;
        }
        this.writeEntry(service.id, () => ({ lifecycle: "active", lastActiveAt: this.m_clock.now(), lastRuntime: runtime }));
        if (runtime.coldStart) this.m_pageStarts.set(service.id, this.m_clock.now());
        this.clearStop(service.id);
        return true;
    }

    async parkService(service: ServiceDefinition): Promise<void> {
        this.cancelIdleHibernation(service.id);
        if (service.hibernation.keepWarm) {
            // The host hides a kept-warm webview itself when it shows the next service.
            this.setLifecycle(service.id, "warm");
            return;
        }
        let runtime: ServiceRuntime;
        try {
            runtime = await this.callHost("park_service", { id: service.id }, () =>
                this.previewSnapshot(service.id, "warm-hidden", false),
            );
        } catch (failure) {
            // No banner: the open that parks this service goes on.
            this.setLifecycle(service.id, "error", errorText(failure));
            return;
        }
        // A service that had no webview (never opened since start-up, or hibernated) has
        // nothing to keep warm: the host answers "cold", and the page neither counts it as warm
        // nor runs an idle timer for it.
        if (runtime.status === "cold") {
            this.writeEntry(service.id, (old) => ({
                lifecycle: "cold",
                lastActiveAt: old?.lastActiveAt ?? 0,
                lastRuntime: runtime,
            }));
            return;
        }
        this.writeEntry(service.id, () => ({ lifecycle: "warm", lastActiveAt: this.m_clock.now(), lastRuntime: runtime }));
        this.scheduleIdleHibernation(service);
    }

    // Never fails towards its caller, so callers may start it without waiting.
    async hibernateService(id: string): Promise<void> {
        this.cancelIdleHibernation(id);
        if (this.m_state.find?.serviceId === id) this.patch({ find: null });
        this.setLifecycle(id, "hibernating");
        let runtime: ServiceRuntime;
        try {
            runtime = await this.callHost("hibernate_service", { id }, () => this.previewSnapshot(id, "cold", false));
        } catch (failure) {
            const message = errorText(failure);
            this.setLifecycle(id, "error", message);
            this.patch({ errorText: message });
            return;
        }
        this.writeEntry(id, (old) => ({ lifecycle: "cold", lastActiveAt: old?.lastActiveAt ?? 0, lastRuntime: runtime }));
    }

    async coldAll(): Promise<void> {
        for (const handle of this.m_idleTimers.values()) this.m_clock.clearTimeout(handle);
        this.m_idleTimers.clear();
        try {
            await this.callHost("hibernate_all_services", {}, () => null);
        } catch {
            // The webviews' fate is unknown; the entries stay as they were and nothing is shown.
            return;
        }
        const { config, lifecycles: old } = this.m_state;
        const entries = new Map<string, ServiceLifecycle>();
        for (const s of config.services) {
            if (entries.has(s.id)) continue;
            const before = old.get(s.id);
            const entry: ServiceLifecycle = { lifecycle: "cold", lastActiveAt: before?.lastActiveAt ?? 0 };
            if (before?.lastRuntime) entry.lastRuntime = before.lastRuntime;
            entries.set(s.id, entry);
        }
        this.patch({ lifecycles: LifecycleMap.from(entries) });
    }

    async switchWorkspace(workspaceId: string): Promise<void> {
        const oldId = this.m_state.config.activeWorkspaceId;
        this.updateConfig((config) => ({ ...config, activeWorkspaceId: workspaceId }));
        if (oldId !== workspaceId && this.m_state.config.settings.resource.destroyOnWorkspaceSwitch) {
            const leaving = this.m_state.config.services.filter((s) => s.workspaceId === oldId);
            await Promise.all(leaving.map((s) => this.hibernateService(s.id)));
        }
        // The lowest sortOrder; ties keep the configuration's order (names are not compared).
        let first: ServiceDefinition | undefined;
        for (const s of this.m_state.config.services)
            if (s.workspaceId === workspaceId && (!first || s.sortOrder < first.sortOrder)) first = s;
        if (first) await this.openService(first);
    }

    // ----- idle timers and the warm limit -------------------------------------------------

    scheduleIdleHibernation(service: ServiceDefinition): void {
        this.cancelIdleHibernation(service.id);
        const own = service.hibernation.suspendAfterSeconds;
        const seconds =
            typeof own === "number" && own !== 0 && !Number.isNaN(own)
                ? own
                : this.m_state.config.settings.resource.globalSuspendAfterSeconds;
        const id = service.id;
        const handle = this.m_clock.setTimeout(() => {
            this.m_idleTimers.delete(id);
            void this.hibernateService(id);
        }, seconds * 1000);
        this.m_idleTimers.set(id, handle);
    }

    cancelIdleHibernation(id: string): void {
        if (!this.m_idleTimers.has(id)) return;
        this.m_clock.clearTimeout(this.m_idleTimers.get(id));
        this.m_idleTimers.delete(id);
    }

    enforceWarmLimit(): void {
        const limit = this.m_state.config.settings.resource.warmServiceLimit;
        if (limit < 0) return;
        const warm: [string, number][] = [];
        for (const [id, entry] of this.m_state.lifecycles)
            if (entry.lifecycle === "warm") warm.push([id, entry.lastActiveAt]);
        // Most recently used first; the sort is stable, so equal times keep the map's order.
        warm.sort((a, b) => b[1] - a[1]);
        for (const [id] of warm.slice(limit)) void this.hibernateService(id);
    }

    // ----- saving and the badge -----------------------------------------------------------

    async saveConfig(): Promise<void> {
        if (this.m_saveBlockedReason !== null) {
            this.patch({ errorText: unsavedNotice(this.m_saveBlockedReason) });
            return;
        }
        // Someone else's file that the hub cannot read stays as it is; the banner says so.
        if (this.m_state.fileConflict !== null) return;
        try {
            await this.callHost("save_config", { config: this.m_state.config }, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
        }
    }

    // Fails when the host refuses; start-up counts that as a failure, edits ignore it.
    async updateBadge(): Promise<void> {
        await this.callHost("set_app_badge", { count: unreadTotal(this.m_state.config) }, () => null);
    }

    // ----- the viewport -------------------------------------------------------------------

    viewportBounds(): ServiceBounds {
        if (!this.m_viewport) return { ...DEFAULT_BOUNDS };
        const rect = this.m_viewport.getBoundingClientRect();
        // Math.round rounds halves upward, as the host expects whole logical pixels.
        return {
            x: Math.round(rect.left),
            y: Math.round(rect.top),
            width: Math.round(rect.width),
            height: Math.round(rect.height),
        };
    }

    resizeActiveService(): void {
        const active = activeService(this.m_state.config);
        if (!active || !bridge()) return;
        const lifecycle = activeLifecycle(this.m_state);
        if (lifecycle !== "active" && lifecycle !== "starting") return;
        try {
            sendCommand("resize_service", { id: active.id, bounds: this.viewportBounds() }).catch(() => {});
        } catch {
            // A resize that fails changes nothing; the next one tries again.
        }
    }

    // ----- editing ------------------------------------------------------------------------

    // Adds the service that the sidebar's form describes and opens it. Refused (with the
    // reason in the banner) when the address is no http or https URL or there is no workspace.
    //
    // A service added from the catalogue (its address as the catalogue has it) is selected but
    // not opened: a catalogue address is a public site the user may only want ready for later,
    // and opening it is one click on its launch panel.
    addService(name: string, url: string, picked?: CatalogueEntry): Submission {
        this.patch({ errorText: "" });
        const config = this.m_state.config;
        const built = newService(config, name, url, picked);
        if (!built.ok) {
            this.patch({ errorText: built.message });
            return REFUSED;
        }
        const service = built.value;
        // Selecting the new service hides the old one from the open that follows, so it is named
        // to the open, which parks it as on every other open.
        const leaving = activeService(config)?.id;
        this.updateConfig((c) => ({ ...c, services: [...c.services, service], activeServiceId: service.id }));
        this.writeEntry(service.id, () => ({ lifecycle: "cold", lastActiveAt: 0 }));
        if (picked !== undefined && picked.url === service.url) {
            const done = (async () => {
                if (leaving !== undefined) {
                    const left = serviceById(this.m_state.config, leaving);
                    if (left) await this.parkService(left);
                }
                await this.saveConfig();
            })();
            return { accepted: true, done };
        }
        return { accepted: true, done: this.saveAndOpen(service, leaving) };
    }

    private async saveAndOpen(service: ServiceDefinition, leaving: string | undefined): Promise<void> {
        await this.saveConfig();
        await this.openService(service, leaving);
    }

    // Copies the active service and selects the copy without opening it.
    duplicateService(): void {
        const copy = duplicateOf(this.m_state.config);
        if (!copy) return;
        this.updateConfig((c) => ({ ...c, services: [...c.services, copy], activeServiceId: copy.id }));
        this.writeEntry(copy.id, () => ({ lifecycle: "cold", lastActiveAt: 0 }));
        void this.saveConfig();
    }

    // Adds a workspace and makes it the active one; nothing is opened. A name of white space
    // only is refused without a word.
    addWorkspace(name: string): Submission {
        const workspace = newWorkspace(this.m_state.config, name);
        if (!workspace) return REFUSED;
        this.updateConfig((c) => ({ ...c, workspaces: [...c.workspaces, workspace], activeWorkspaceId: workspace.id }));
        return { accepted: true, done: this.saveConfig() };
    }

    updateService(id: string, changes: ServiceChanges | ((service: ServiceDefinition) => ServiceChanges)): void {
        const before = this.m_state.config;
        this.updateConfig((config) => withServiceChanges(config, id, changes));
        if (this.m_state.config === before) return;
        void this.saveConfig();
        // The badge after an edit is best effort: a refusal changes nothing on the page.
        this.updateBadge().catch(() => {});
    }

    setUnreadCount(id: string, text: string): void {
        this.updateService(id, { unreadCount: numberValue(text) });
    }

    setIdleSeconds(id: string, text: string): void {
        const seconds = numberValue(text);
        this.updateService(id, (s) => ({ hibernation: { ...s.hibernation, suspendAfterSeconds: seconds } }));
    }

    setKeepWarm(id: string, keepWarm: boolean): void {
        this.updateService(id, (s) => ({ hibernation: { ...s.hibernation, keepWarm } }));
    }

    private updateResource(changes: Partial<ResourceSettings>): void {
        this.updateConfig((config) => withResource(config, changes));
    }

    setGlobalIdle(text: string): void {
        this.updateResource({ globalSuspendAfterSeconds: numberValue(text) });
        void this.saveConfig();
    }

    setWarmLimit(text: string): void {
        this.updateResource({ warmServiceLimit: numberValue(text) });
        this.enforceWarmLimit();
        void this.saveConfig();
    }

    setColdWorkspaceSwitch(enabled: boolean): void {
        this.updateResource({ destroyOnWorkspaceSwitch: enabled });
        void this.saveConfig();
    }

    // ----- tidying: edit, remove, reorder, move ------------------------------------------

    setServiceName(id: string, name: string): void {
        this.updateService(id, { name });
    }

    setIconText(id: string, iconText: string): void {
        this.updateService(id, { iconText });
    }

    setServiceColor(id: string, color: string): void {
        this.updateService(id, { color });
    }

    // A new address is checked as on add; a refused one leaves the stored address as it was and
    // says why. A live service loads the new address: the webview is made anew on it (its data
    // directory, and so its login state, stays).
    async setServiceUrl(id: string, text: string): Promise<void> {
        const checked = checkedUrl(text.trim());
        if (!checked.ok) {
            this.patch({ errorText: checked.message });
            return;
        }
        const before = serviceById(this.m_state.config, id);
        if (!before || before.url === checked.value.href) return;
        this.updateService(id, { url: checked.value.href });
        const lifecycle = this.m_state.lifecycles.get(id)?.lifecycle ?? "cold";
        if (lifecycle === "cold") return;
        const wasActive = lifecycle === "active" || lifecycle === "starting";
        await this.hibernateService(id);
        const service = serviceById(this.m_state.config, id);
        if (wasActive && service && activeService(this.m_state.config)?.id === id) await this.openService(service);
    }

    // Alt+Up / Alt+Down on a sidebar entry.
    moveServiceBy(id: string, by: number): void {
        this.applyEdit((config) => withServiceMoved(config, id, by));
    }

    // A dragged entry dropped before another (or at the end, without one).
    placeService(id: string, beforeId: string | undefined): void {
        this.applyEdit((config) => withServicePlaced(config, id, beforeId));
    }

    moveServiceToWorkspace(id: string, workspaceId: string): void {
        this.applyEdit((config) => withServiceInWorkspace(config, id, workspaceId));
    }

    renameWorkspace(id: string, name: string): void {
        this.applyEdit((config) => withWorkspaceName(config, id, name));
    }

    placeWorkspace(id: string, beforeId: string | undefined): void {
        this.applyEdit((config) => withWorkspacePlaced(config, id, beforeId));
    }

    // Applies an edit of the configuration and saves it; an edit that changes nothing sends
    // nothing.
    private applyEdit(change: (config: AppConfig) => AppConfig): void {
        const before = this.m_state.config;
        this.updateConfig(change);
        if (this.m_state.config !== before) void this.saveConfig();
    }

    // Asks before removing a service: its login data goes with it.
    askRemoveService(id: string): void {
        const service = serviceById(this.m_state.config, id);
        if (!service) return;
        if (this.m_state.config.services.length <= 1) {
            this.patch({ errorText: LAST_SERVICE_MESSAGE });
            return;
        }
        this.patch({ confirmation: { kind: "remove-service", id, name: service.name } });
    }

    // Removes a service for good. Its data goes first: a folder that cannot be deleted leaves
    // the service in the configuration as it was (with the reason in the banner), so nothing is
    // ever half removed and the user can try again; only then is the configuration saved
    // without it. When it was the active service, the next one of its workspace opens.
    // Answers whether the service is gone.
    async removeService(id: string): Promise<boolean> {
        const config = this.m_state.config;
        if (!serviceById(config, id)) return false;
        if (this.m_saveBlockedReason !== null) {
            // The configuration shown is the built-in profile, not what is stored: its ids may
            // name services whose data the user still has.
            this.patch({ errorText: unsavedNotice(this.m_saveBlockedReason) });
            return false;
        }
        if (config.services.length <= 1) {
            this.patch({ errorText: LAST_SERVICE_MESSAGE });
            return false;
        }
        if (!(await this.deleteServiceData(id))) return false;

        const wasActive = activeService(this.m_state.config)?.id === id;
        const heir = wasActive ? successorOf(this.m_state.config, id) : undefined;
        this.updateConfig((c) => {
            const without = withoutService(c, id);
            return c.activeServiceId === id ? { ...without, activeServiceId: heir?.id ?? "" } : without;
        });
        if (heir) await this.openService(serviceById(this.m_state.config, heir.id) ?? heir);
        else await this.saveConfig();
        return true;
    }

    // Closes the service's webview and deletes its data; answers whether that went through.
    private async deleteServiceData(id: string): Promise<boolean> {
        this.cancelIdleHibernation(id);
        try {
            await this.callHost("remove_service_data", { id }, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
            return false;
        }
        this.writeEntry(id, (old) => ({ lifecycle: "cold", lastActiveAt: old?.lastActiveAt ?? 0 }));
        if (this.m_state.titles.has(id)) {
            const titles = new Map(this.m_state.titles);
            titles.delete(id);
            this.patch({ titles });
        }
        return true;
    }

    // An empty workspace goes at once; one with services only after the user chose what
    // happens to them.
    askRemoveWorkspace(id: string): void {
        const config = this.m_state.config;
        const workspace = config.workspaces.find((w) => w.id === id);
        if (!workspace) return;
        if (config.workspaces.length <= 1) {
            this.patch({ errorText: LAST_WORKSPACE_MESSAGE });
            return;
        }
        const serviceCount = config.services.filter((s) => s.workspaceId === id).length;
        if (serviceCount === 0) {
            void this.removeWorkspace(id, { removeServices: true });
            return;
        }
        this.patch({ confirmation: { kind: "remove-workspace", id, name: workspace.name, serviceCount } });
    }

    // Removes a workspace, moving its services into another one or removing them with their
    // data. Services are removed one by one, each wholly: when a deletion fails, the services
    // already removed stay removed, the rest and the workspace stay, and the banner says why.
    async removeWorkspace(id: string, how: WorkspaceRemoval): Promise<boolean> {
        const config = this.m_state.config;
        if (!config.workspaces.some((w) => w.id === id)) return false;
        if (config.workspaces.length <= 1) {
            this.patch({ errorText: LAST_WORKSPACE_MESSAGE });
            return false;
        }
        if ("moveTo" in how) {
            if (how.moveTo === id || !config.workspaces.some((w) => w.id === how.moveTo)) return false;
            this.applyEdit((c) => withoutWorkspace(c, id, how.moveTo));
            return true;
        }
        const doomed = config.services.filter((s) => s.workspaceId === id).map((s) => s.id);
        if (doomed.length > 0 && this.m_saveBlockedReason !== null) {
            this.patch({ errorText: unsavedNotice(this.m_saveBlockedReason) });
            return false;
        }
        if (doomed.length >= config.services.length) {
            this.patch({ errorText: LAST_SERVICE_MESSAGE });
            return false;
        }
        const removed = new Set<string>();
        for (const serviceId of doomed) {
            if (!(await this.deleteServiceData(serviceId))) break;
            removed.add(serviceId);
        }
        const complete = removed.size === doomed.length;
        this.updateConfig((c) => {
            let next = c;
            for (const serviceId of removed) next = withoutService(next, serviceId);
            if (removed.has(c.activeServiceId)) next = { ...next, activeServiceId: "" };
            return complete ? withoutWorkspace(next, id) : next;
        });
        if (removed.size > 0 || complete) await this.saveConfig();
        return complete;
    }

    // The user's answer to the open confirmation. A workspace removal needs to know what
    // happens to its services; the other questions need no more than yes.
    async confirm(how?: WorkspaceRemoval): Promise<void> {
        const question = this.m_state.confirmation;
        if (!question) return;
        this.patch({ confirmation: null });
        if (question.kind === "remove-service") await this.removeService(question.id);
        else if (question.kind === "remove-workspace") await this.removeWorkspace(question.id, how ?? { removeServices: true });
        else await this.applyImport(question.config);
    }

    cancelConfirmation(): void {
        this.patch({ confirmation: null });
    }

    get confirmation(): Confirmation | null {
        return this.m_state.confirmation;
    }

    // ----- import and export --------------------------------------------------------------

    // The host asks the user for a file and writes the configuration there (never any login
    // data). Answers the path written, or null when the user cancelled or it failed.
    async exportConfig(): Promise<string | null> {
        try {
            return await this.callHost("export_config", { config: this.m_state.config }, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
            return null;
        }
    }

    // The host asks the user for a file and reads it strictly; a file that does not read or
    // validate shows the reader's message and changes nothing. A good one is shown to the user
    // for confirmation before it replaces anything.
    async importConfig(): Promise<void> {
        let imported: AppConfig | null;
        try {
            imported = await this.callHost("import_config", {}, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
            return;
        }
        if (imported) this.patch({ confirmation: { kind: "import", config: imported } });
    }

    // Replaces the configuration by an imported one. Services that are not in it are
    // hibernated; their data folders stay until the user removes them (adding a service with
    // the same id finds them again).
    async applyImport(config: AppConfig): Promise<void> {
        const kept = new Set(config.services.map((s) => s.id));
        const gone = this.m_state.config.services.filter((s) => !kept.has(s.id)).map((s) => s.id);
        const live = gone.filter((id) => (this.m_state.lifecycles.get(id)?.lifecycle ?? "cold") !== "cold");
        await Promise.all(live.map((id) => this.hibernateService(id)));
        for (const id of gone) this.cancelIdleHibernation(id);
        this.patch({ config, errorText: "" });
        this.ensureLifecycles();
        await this.saveConfig();
        this.updateBadge().catch(() => {});
    }

    // ----- shortcuts, notifications, the tray ---------------------------------------------

    // Opens and switches started here are not waited for.
    handleShortcut(event: KeyboardEvent): void {
        if (this.runShortcut(event)) event.preventDefault();
    }

    // A key press that the host took from a service's page for the hub: handled as if it had
    // been pressed in this page.
    private serviceShortcut({ key, ctrl, alt }: ServiceShortcut): void {
        this.runShortcut({ key, ctrlKey: ctrl, metaKey: false, altKey: alt });
    }

    // Carries out the press's shortcut; answers whether there was one (its default action is
    // then the page's to prevent). The browser keys need a running page to act on: without one
    // they are left alone.
    private runShortcut(press: KeyPress): boolean {
        const shortcut = shortcutFor(press, this.m_state.config);
        if (!shortcut) return false;
        if (shortcut.kind === "open") void this.openService(shortcut.service);
        else if (shortcut.kind === "switch") void this.switchWorkspace(shortcut.workspaceId);
        else if (shortcut.kind !== "nothing") return this.pageShortcut(shortcut);
        return true;
    }

    private pageShortcut(shortcut: Exclude<Shortcut, { kind: "open" | "switch" | "nothing" }>): boolean {
        const service = this.runningActiveService();
        if (!service) return false;
        if (shortcut.kind === "find") this.openFind();
        else if (shortcut.kind === "zoom") void this.zoomService(service.id, shortcut.step);
        else void this.navigateService(service.id, shortcut.kind);
        return true;
    }

    // The active service while its page is running and shown.
    private runningActiveService(): ServiceDefinition | undefined {
        const service = activeService(this.m_state.config);
        return service && activeLifecycle(this.m_state) === "active" ? service : undefined;
    }

    // ----- the active service's page as a browser tab -------------------------------------

    async navigateService(id: string, to: "reload" | "back" | "forward"): Promise<void> {
        try {
            await this.callHost("navigate_service", { id, to }, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
        }
    }

    // Zoom is remembered per service with its preferences; the host applies saved preferences
    // to the running page at once, and to every later start of it.
    async zoomService(id: string, step: ZoomStep): Promise<void> {
        const current = servicePreferences(this.m_state.preferences, id).zoom;
        const zoom = zoomAfter(current, step);
        if (zoom === current) return;
        await this.updatePreferences((p) => withServicePreferences(p, id, (s) => ({ ...s, zoom })));
    }

    // The inspector's user agent for a service; an empty text returns it to the engine's own.
    async setUserAgent(id: string, text: string): Promise<void> {
        const userAgent = text.trim();
        if (servicePreferences(this.m_state.preferences, id).userAgent === userAgent) return;
        await this.updatePreferences((p) => withServicePreferences(p, id, (s) => ({ ...s, userAgent })));
    }

    // Opens the find bar over the active service's page (or, when it is open, asks for the
    // keyboard again) and gives the shell page the keyboard, which the service's page may hold.
    openFind(): void {
        const service = this.runningActiveService();
        if (!service) return;
        const old = this.m_state.find;
        const text = old?.serviceId === service.id ? old.text : "";
        const matches = old?.serviceId === service.id ? old.matches : null;
        this.patch({ find: { serviceId: service.id, text, matches, focusRequest: ++this.m_findFocusRequests } });
        if (bridge()) sendCommand("focus_shell_page", {}).catch(() => {});
    }

    // The find bar's text changed: the page is searched afresh for it.
    findText(text: string): void {
        const find = this.m_state.find;
        if (!find || find.text === text) return;
        this.patch({ find: { ...find, text, matches: null } });
        this.sendFind(find.serviceId, text, false);
    }

    // Enter and Shift+Enter, or the bar's arrows: the next or previous match.
    findNext(backwards = false): void {
        const find = this.m_state.find;
        if (!find || find.text === "") return;
        this.sendFind(find.serviceId, find.text, backwards);
    }

    // Escape or the bar's close button: the search ends, its highlights go, and the keyboard
    // goes back to the service's page (unless another service is taking the front).
    closeFind(refocus = true): void {
        const find = this.m_state.find;
        if (!find) return;
        this.patch({ find: null });
        this.sendFind(find.serviceId, "", false);
        if (refocus && bridge()) sendCommand("focus_service", { id: find.serviceId }).catch(() => {});
    }

    private sendFind(id: string, text: string, backwards: boolean): void {
        if (!bridge()) return;
        sendCommand("find_in_service", { id, text, backwards }).catch((failure: unknown) => {
            // Ending a search on a page that has gone is no failure worth a word.
            if (text !== "") this.patch({ errorText: errorText(failure) });
        });
    }

    // The host's count for a search. Only the count of the text the bar still shows is kept: a
    // count of an older text can arrive after the user typed on.
    private findResult({ id, text, matches }: ServiceFindResult): void {
        const find = this.m_state.find;
        if (!find || find.serviceId !== id || find.text !== text || find.matches === matches) return;
        this.patch({ find: { ...find, matches } });
    }

    // The toolbar's "Notify": a system notification about the active service's unread items.
    async notify(): Promise<void> {
        const service = activeService(this.m_state.config);
        if (!bridge() || !service) return;
        try {
            await showUnreadNotice(service);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
        }
    }

    // The toolbar's "Tray": the host hides the main window; the page itself does not change.
    async hideToTray(): Promise<void> {
        try {
            await this.callHost("hide_shell", {}, () => null);
        } catch {
            // The window stays as it was; there is nothing the page could add.
        }
    }

    // ----- pages that died, downloads, the memory cap ------------------------------------

    private clearStop(id: string): void {
        if (!this.m_state.stops.has(id)) return;
        const stops = new Map(this.m_state.stops);
        stops.delete(id);
        this.patch({ stops });
    }

    // A service's page died with its web process; the host has already closed its webview. A
    // page past its memory cap is shown as hibernated. A crash of the service in view that ran
    // for a while is answered by starting it again at once; one that comes again within
    // RELOAD_GUARD_MS of the page's start, or a crash of a service out of view, waits for the
    // user, with the reason and a "Reload" in its pane.
    private processEnded({ id, reason, memoryLimitMiB }: ServiceProcessEnded): void {
        const service = serviceById(this.m_state.config, id);
        if (!service) return;
        this.cancelIdleHibernation(id);
        // The event's reader admits only the three reasons.
        const stop: ServiceStop = { reason: reason as ServiceStop["reason"], memoryLimitMiB };
        const stops = new Map(this.m_state.stops).set(id, stop);
        if (reason === "memory-limit") {
            this.setLifecycle(id, "cold");
            this.patch({ stops });
            return;
        }
        const started = this.m_pageStarts.get(id);
        const inView = activeService(this.m_state.config)?.id === id && this.m_state.lifecycles.get(id)?.lifecycle === "active";
        if (inView && started !== undefined && this.m_clock.now() - started >= RELOAD_GUARD_MS) {
            void this.openService(service);
            return;
        }
        this.setLifecycle(id, "error", stopText(service.name, stop));
        this.patch({ stops });
    }

    // The pane's "Reload": the service starts afresh (its login is in its own store).
    async reloadService(id: string): Promise<void> {
        const service = serviceById(this.m_state.config, id);
        if (!service) return;
        await this.openService(service);
    }

    private downloadChanged(event: ServiceDownload): void {
        const downloads = this.m_state.downloads;
        const at = downloads.findIndex((d) => d.download === event.download);
        const old: DownloadEntry = downloads[at] ?? {
            download: event.download,
            serviceId: event.id,
            fileName: "",
            state: "running",
            received: 0,
            total: 0,
            reason: "",
        };
        const next: DownloadEntry = { ...old };
        if (event.fileName !== "") next.fileName = event.fileName;
        if (event.state === "progress") {
            next.received = event.received;
            next.total = event.total;
        } else if (event.state === "finished") {
            next.state = "finished";
            if (next.total > 0) next.received = next.total;
        } else if (event.state === "failed") {
            next.state = "failed";
            next.reason = event.reason;
        }
        this.patch({
            downloads: at < 0 ? [next, ...downloads] : downloads.map((d, i) => (i === at ? next : d)),
        });
    }

    // The list's "Open" and "Show in folder". The host opens only downloads it finished.
    async openDownload(download: number): Promise<void> {
        try {
            await this.callHost("open_download", { download }, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
        }
    }

    async showDownload(download: number): Promise<void> {
        try {
            await this.callHost("show_download", { download }, () => null);
        } catch (failure) {
            this.patch({ errorText: errorText(failure) });
        }
    }

    // The inspector's memory cap in MiB: empty or 0 for none, otherwise held to what the host
    // accepts. It applies from the service's next start.
    setMemoryLimit(id: string, text: string): Promise<boolean> {
        const value = Math.floor(Number(text.trim() === "" ? "0" : text));
        const limit =
            !Number.isFinite(value) || value <= 0 ? 0 : Math.min(Math.max(value, MEMORY_LIMIT_MIN), MEMORY_LIMIT_MAX);
        return this.updatePreferences((p) => withServicePreferences(p, id, (s) => ({ ...s, memoryLimitMiB: limit })));
    }

    // ----- the host's events --------------------------------------------------------------

    // workspaces.json changed on disk, not through the hub. A valid file becomes the page's
    // configuration: services it no longer holds are hibernated, and the service in front stays
    // in front when it still exists. A file that cannot be loaded is reported, and the page
    // saves nothing until a valid one arrives or the user keeps the hub's version.
    private configFileChanged({ config, error }: ConfigFileChanged): void {
        if (config === null) {
            this.patch({ fileConflict: error });
            return;
        }
        const before = this.m_state.config;
        const kept = serviceById(config, before.activeServiceId);
        const next = kept ? { ...config, activeServiceId: kept.id, activeWorkspaceId: kept.workspaceId } : config;
        this.patch({ config: next, fileConflict: null });
        for (const service of before.services) {
            if (serviceById(next, service.id)) continue;
            const lifecycle = this.m_state.lifecycles.get(service.id)?.lifecycle;
            if (lifecycle !== undefined && lifecycle !== "cold") void this.hibernateService(service.id);
            else this.cancelIdleHibernation(service.id);
        }
        this.ensureLifecycles();
        this.updateBadge().catch(() => {});
    }

    // The banner's "Keep the hub's version": the page's configuration replaces the file that
    // someone else changed.
    async keepHubVersion(): Promise<void> {
        if (this.m_state.fileConflict === null) return;
        this.patch({ fileConflict: null });
        await this.saveConfig();
    }

    // A service page's title. Only titles of services in the configuration are kept; the text is
    // already capped and is only ever drawn as text.
    private titleChanged({ id, title }: ServiceTitleChanged): void {
        if (!serviceById(this.m_state.config, id)) return;
        const titles = this.m_state.titles;
        if (titles.get(id) === title) return;
        this.patch({ titles: new Map(titles).set(id, title) });
        // A page has no title while it loads; that says nothing about its unread items.
        if (title.trim() !== "") this.m_titleReadings.seen(id, readUnread(title));
    }

    // ----- unread counts and activity -----------------------------------------------------

    // A count read from the title becomes the service's unreadCount: the badge follows at once,
    // and the file with the next coalesced save. Activity without a number leaves the count at 0.
    private applyReading(id: string, reading: UnreadReading): void {
        const service = serviceById(this.m_state.config, id);
        if (!service) return;
        const count = reading === "activity" ? 0 : reading;
        if (reading === "activity") this.markActivity(id, "title");
        else this.clearActivity(id, "title");
        if (count > 0) this.clearActivity(id, "notification");
        if (service.unreadCount === count) return;
        this.updateConfig((config) => withServiceChanges(config, id, { unreadCount: count }));
        this.updateBadge().catch(() => {});
        this.scheduleCountSave();
    }

    private scheduleCountSave(): void {
        if (this.m_countSave !== undefined) return;
        this.m_countSave = this.m_clock.setTimeout(() => {
            this.m_countSave = undefined;
            void this.saveConfig();
        }, COUNT_SAVE_MS);
    }

    private markActivity(id: string, source: ActivitySource): void {
        const activity = this.m_state.activity;
        if (activity.has(id)) return;
        this.patch({ activity: new Map(activity).set(id, source) });
    }

    private clearActivity(id: string, source: ActivitySource): void {
        const activity = this.m_state.activity;
        if (activity.get(id) !== source) return;
        const next = new Map(activity);
        next.delete(id);
        this.patch({ activity: next });
    }

    // A service's notification (allowed, whether or not it reached the desktop) marks activity
    // when there is no count to show.
    private serviceNotified(id: string): void {
        const service = serviceById(this.m_state.config, id);
        if (service && service.unreadCount === 0) this.markActivity(id, "notification");
    }

    // The user clicked a service's notification on the desktop: the hub shows that service.
    private notificationClicked(id: string): void {
        const service = serviceById(this.m_state.config, id);
        if (service) void this.openService(service);
    }

    // ----- permissions, mute and do-not-disturb -------------------------------------------

    // A service page asks for a permission the host found no decision for. A decision the page
    // already holds (its save may not have reached the file) answers at once; otherwise the
    // prompt waits for the user.
    private permissionRequested(request: PermissionRequest): void {
        if (!serviceById(this.m_state.config, request.id)) {
            this.sendAnswer(request, false);
            return;
        }
        const decided = recordedDecision(this.m_state.preferences, request.id, request.kind);
        if (decided) {
            this.sendAnswer(request, decided === "allow");
            return;
        }
        this.patch({ prompts: [...this.m_state.prompts, request] });
    }

    // The user's answer to a prompt: remembered for the service first (the host reads the file
    // when the page next shows a notification), then given to every waiting request that asks
    // the same.
    async answerPrompt(prompt: PermissionRequest, allow: boolean): Promise<void> {
        const answered = this.m_state.prompts.filter((p) => sameQuestion(p, prompt));
        if (!answered.some((p) => p.requestId === prompt.requestId)) answered.unshift(prompt);
        this.patch({ prompts: this.m_state.prompts.filter((p) => !sameQuestion(p, prompt)) });
        await this.updatePreferences((preferences) => withDecision(preferences, prompt.id, prompt.kind, allow));
        for (const request of answered) this.sendAnswer(request, allow);
    }

    private sendAnswer(request: PermissionRequest, allow: boolean): void {
        // A request whose page has gone (hibernated, closed) cannot be answered; the decision
        // is kept all the same.
        this.callHost("answer_permission", { id: request.id, requestId: request.requestId, allow }, () => null).catch(
            () => {},
        );
    }

    forgetPermission(id: string, kind: string): Promise<boolean> {
        return this.updatePreferences((preferences) => withoutDecision(preferences, id, kind));
    }

    setMuted(id: string, muted: boolean): Promise<boolean> {
        return this.updatePreferences((preferences) => withServicePreferences(preferences, id, (s) => ({ ...s, muted })));
    }

    setDoNotDisturb(doNotDisturb: boolean): Promise<boolean> {
        return this.updatePreferences((preferences) => ({ ...preferences, doNotDisturb }));
    }
}

