import { withServiceChanges } from "../editing";
import { LifecycleMap } from "../lifecycles";
import { emptyPreferences } from "../preferences";
import { builtInProfile } from "../profile";
import type { AppConfig, Lifecycle, Mode, ServiceLifecycle, ShellState } from "../types";

// The one owner of the page's state. Every change goes through it, as a new state object with
// the changed fields replaced, and it tells the views; the modules beside it (one per concern)
// decide what changes and when, and write through it:
//
// - a module's own keys through a writer that names them (`writer("find")`), so that the type
//   checker refuses a write of another module's key;
// - the keys every module shares through named writers: the configuration (`updateConfig`, and
//   `setUnreadCount` for a service's count alone), the lifecycle entry of a service
//   (`writeEntry`, `setLifecycle`, `ensureLifecycles`) and the banner (`showError`,
//   `clearError`).
//
// It also keeps the views' side of drawing: holding drawing back during an open, and waiting
// until the view has drawn a given state.

export interface Clock {
    now(): number;
    setTimeout(callback: () => void, ms: number): unknown;
    clearTimeout(handle: unknown): void;
}

// Looked up at each call, so that timers faked by a test or the page's own globals apply.
export const systemClock: Clock = {
    now: () => Date.now(),
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// How long an open may keep its steps from being drawn (see `holdDrawing`): under the time a
// person notices as a delay after a click, over what a host needs to show a live webview.
export const OPEN_DRAW_DELAY_MS = 80;

// What a change is told as: the keys of the state it replaced, or "counts" for a new
// configuration that differs from the one before in one service's unread count alone. A chat
// page raises its count with every message, and only the few places that show counts need to
// follow that; a view that draws the configuration as a whole draws nothing new for it.
export type StateChange = keyof ShellState | "counts";

// Told of every change with what it changed; nothing named means anything (the changes held
// back while drawing was held, told at once).
export type StateListener = (changed?: ReadonlySet<StateChange>) => void;

// Writes some of the state's keys; the keys are those named when it was made.
export type Writer<K extends keyof ShellState> = (changes: Partial<Pick<ShellState, K>>) => void;

interface Waiter {
    version: number;
    resolve: () => void;
}

export function initialState(mode: Mode): ShellState {
    return {
        mode,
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
        colorScheme: "light",
        confirmation: null,
        find: null,
        activity: new Map(),
        prompts: [],
        protection: new Map(),
        waking: null,
        discardQuestion: null,
        fileConflict: null,
        startAtLogin: null,
        proxyProblems: new Map(),
    };
}

export class ShellStore {
    private m_state: ShellState;
    private m_version = 0;
    private m_renderedVersion = -1;
    private m_listeners = new Set<StateListener>();
    private m_drawHolds = 0;
    private m_drawPending = false;
    private m_waiters: Waiter[] = [];
    private m_viewAttached: boolean;
    private m_disposed = false;

    constructor(
        readonly clock: Clock,
        state: ShellState,
        // The page starts before it draws its view: whatever waits for the view then waits for
        // it to come, as it would for a view attached already.
        viewToCome = false,
    ) {
        this.m_state = state;
        this.m_viewAttached = viewToCome;
    }

    get state(): ShellState {
        return this.m_state;
    }

    // Increases with every change; a view reports the version it has drawn.
    get version(): number {
        return this.m_version;
    }

    get disposed(): boolean {
        return this.m_disposed;
    }

    subscribe(listener: StateListener): () => void {
        this.m_listeners.add(listener);
        return () => this.m_listeners.delete(listener);
    }

    // A writer of the named keys only.
    writer<K extends keyof ShellState>(..._keys: K[]): Writer<K> {
        return (changes) => this.patch(changes);
    }

    // Replaces the state object with a copy carrying the changed fields; the listeners are told
    // of the keys replaced, or of `toldAs` instead when given.
    private patch(changes: Partial<ShellState>, toldAs?: StateChange): void {
        const current = this.m_state as unknown as Record<string, unknown>;
        const incoming = changes as Record<string, unknown>;
        const keys = Object.keys(incoming) as (keyof ShellState)[];
        let changed: Set<StateChange> = new Set(keys.filter((key) => current[key] !== incoming[key]));
        if (changed.size === 0) return;
        if (toldAs !== undefined) changed = new Set([toldAs]);
        this.m_state = { ...this.m_state, ...changes };
        this.m_version++;
        if (this.m_drawHolds > 0) this.m_drawPending = true;
        else this.notifyViews(changed);
    }

    private notifyViews(changed?: ReadonlySet<StateChange>): void {
        // A Set visits what is added during the walk and skips what is removed.
        for (const listener of this.m_listeners) listener(changed);
    }

    // ----- the keys every module writes ---------------------------------------------------

    // The banner. Cleared only where an action starts afresh (start-up, an open, an add).
    showError(text: string): void {
        this.patch({ errorText: text });
    }

    clearError(): void {
        this.patch({ errorText: "" });
    }

    // Replaces the configuration by what `change` builds from the current one, so that an
    // answer arriving late never writes back a copy taken before another change.
    updateConfig(change: (config: AppConfig) => AppConfig): void {
        this.patch({ config: change(this.m_state.config) });
    }

    // The configuration with one service's unread count replaced, told as "counts".
    setUnreadCount(id: string, count: number): void {
        const config = this.m_state.config;
        const next = withServiceChanges(config, id, { unreadCount: count });
        if (next !== config) this.patch({ config: next }, "counts");
    }

    // Replaces one service's entry by what `change` builds from its current entry.
    writeEntry(id: string, change: (old: ServiceLifecycle | undefined) => ServiceLifecycle): void {
        const lifecycles = this.m_state.lifecycles;
        this.patch({ lifecycles: lifecycles.with(id, change(lifecycles.get(id))) });
    }

    // The entry with `lifecycle` replaced, and `error` set to the text or removed without one.
    setLifecycle(id: string, lifecycle: Lifecycle, error?: string): void {
        this.writeEntry(id, (old) => {
            const entry: ServiceLifecycle = { ...(old ?? { lastActiveAt: 0 }), lifecycle };
            if (error !== undefined) entry.error = error;
            else delete entry.error;
            return entry;
        });
    }

    // Every service of the configuration gets an entry ("cold") if it has none; the others,
    // also of ids no longer in use, stay as they are.
    ensureLifecycles(): void {
        const { config, lifecycles } = this.m_state;
        let next = lifecycles;
        for (const s of config.services) if (!next.has(s.id)) next = next.with(s.id, { lifecycle: "cold", lastActiveAt: 0 });
        if (next !== lifecycles) this.patch({ lifecycles: next });
    }

    // Replaces the whole entry map (Cold All).
    replaceLifecycles(lifecycles: LifecycleMap): void {
        this.patch({ lifecycles });
    }

    // ----- drawing ------------------------------------------------------------------------

    // Keeps the views from drawing until the returned release is called, or at the latest for
    // OPEN_DRAW_DELAY_MS. An open changes the page several times (the old service parked, the
    // new one starting, then active) within the few milliseconds the host takes to answer. Each
    // change drawn is a repaint of the page, and the page paints on the same thread that
    // receives the host's answers, so drawing the steps in between would hold the answer back by
    // a whole repaint. Held, the open is drawn once, when it is done; a host slower than the
    // delay gets its steps drawn as they come. The state itself changes at once, step by step.
    holdDrawing(): () => void {
        this.m_drawHolds++;
        let held = true;
        const release = () => {
            if (!held) return;
            held = false;
            this.clock.clearTimeout(timer);
            this.m_drawHolds--;
            if (this.m_drawHolds === 0 && this.m_drawPending && !this.m_disposed) {
                this.m_drawPending = false;
                this.notifyViews();
            }
        };
        const timer = this.clock.setTimeout(release, OPEN_DRAW_DELAY_MS);
        return release;
    }

    get viewAttached(): boolean {
        return this.m_viewAttached;
    }

    attachView(): void {
        this.m_viewAttached = true;
    }

    detachView(): void {
        this.m_viewAttached = false;
        const waiters = this.m_waiters;
        this.m_waiters = [];
        for (const w of waiters) w.resolve();
    }

    // Called by the view after it has committed the state of `version` to the document.
    rendered(version: number): void {
        if (version > this.m_renderedVersion) this.m_renderedVersion = version;
        const ready = this.m_waiters.filter((w) => w.version <= this.m_renderedVersion);
        if (!ready.length) return;
        this.m_waiters = this.m_waiters.filter((w) => w.version > this.m_renderedVersion);
        for (const w of ready) w.resolve();
    }

    // Resolves once the view has drawn the current state; at once when no view is attached.
    whenRendered(): Promise<void> {
        if (!this.m_viewAttached || this.m_renderedVersion >= this.m_version) return Promise.resolve();
        return new Promise((resolve) => this.m_waiters.push({ version: this.m_version, resolve }));
    }

    // After this a held drawing is no longer released to the views.
    dispose(): void {
        this.m_disposed = true;
    }
}
