import { bridge, onHostEvent } from "./host";
import type { EventName, HostEvents } from "./host_api";
import type { ShellState } from "./types";
import { type Appearance, type AppearanceActions, createAppearance } from "./store/appearance";
import { type AttentionActions, createAttention } from "./store/attention";
import { type ConfigurationActions, createConfiguration } from "./store/configuration";
import { createDesktop, type Desktop, type DesktopActions } from "./store/desktop";
import { createDownloads, type DownloadActions } from "./store/downloads";
import { createHostCalls } from "./store/host_calls";
import { createLifecycle, type LifecycleActions, type LifecycleHooks } from "./store/lifecycle";
import { type PageToolActions, type PageTools, createPageTools } from "./store/page_tools";
import { createPersistence, type PersistenceActions } from "./store/persistence";
import { createProtection, type Protection, type ProtectionActions } from "./store/protection";
import { createStartup, type Startup } from "./store/startup";
import { type Clock, ShellStore, type StateListener, initialState, systemClock } from "./store/store";
import { type CreateSizeObserver, createViewport, systemSizeObserver, type Viewport, type ViewportActions } from "./store/viewport";

// The page's controller: it puts the store and the modules of store/ together, routes the
// host's events to them through one table, and offers the views every module's actions under
// one name. It decides nothing itself; each concern's rules live in its module (see
// shell/README.md for who owns what).

export interface ControllerOptions {
    clock?: Clock;
    // The store to work on; a new one (on `clock`) by default.
    store?: ShellStore;
    // Returns undefined where the engine has no size observation.
    createSizeObserver?: CreateSizeObserver;
    // Where the keyboard shortcuts listen; the page's window by default.
    keyTarget?: EventTarget;
    // The page starts the controller before it draws its view (see whenLoaded): whatever waits
    // for the view then waits for it to come, as it would for a view attached already.
    viewToCome?: boolean;
}

// What the views call, through the controller they reach by context.
export type ShellActions = LifecycleActions &
    ConfigurationActions &
    PageToolActions &
    AttentionActions &
    DownloadActions &
    PersistenceActions &
    AppearanceActions &
    ViewportActions &
    ProtectionActions &
    DesktopActions;

// Every event of the host and the module that takes it. A new event of the host's table is a
// type error here until it has a row.
type EventRoutes = { [K in EventName]: (payload: HostEvents[K]) => void };

// The actions are copied onto the controller by the constructor.
export interface ShellController extends ShellActions {}

export class ShellController {
    private readonly m_store: ShellStore;
    private readonly m_startup: Startup;
    private readonly m_protection: Protection;
    private readonly m_routes: EventRoutes;
    private readonly m_keyTarget: EventTarget | undefined;
    private readonly m_tools: PageTools;
    private readonly m_viewport: Viewport;
    private readonly m_appearance: Appearance;
    private readonly m_desktop: Desktop;
    private readonly m_dispose: (() => void)[];
    private m_unsubscribeHost: (() => void)[] = [];
    private m_starting: Promise<void> | undefined;

    constructor(options: ControllerOptions = {}) {
        const store =
            options.store ??
            new ShellStore(options.clock ?? systemClock, initialState(bridge() ? "host" : "preview"), options.viewToCome ?? false);
        const clock = store.clock;
        const host = createHostCalls(clock);
        const persistence = createPersistence(store, host);
        const appearance = createAppearance(store, host, persistence);
        const viewport = createViewport(store, host, options.createSizeObserver ?? systemSizeObserver);
        // The lifecycle is below the find bar and the activity marks it ends; they are reached
        // through these hooks.
        const hooks: LifecycleHooks = {
            opening: (id) => tools.frontChanging(id),
            showing: (id) => {
                attention.seen(id);
                protection.shown(id);
            },
            closing: (id) => tools.pageClosing(id),
            keeps: (id, cause) => protection.keeps(id, cause),
            keptByPage: (id) => protection.keptByPage(id),
        };
        const lifecycle = createLifecycle(store, host, persistence, viewport, hooks);
        const downloads = createDownloads(store, host);
        const attention = createAttention(store, host, persistence, lifecycle);
        const tools = createPageTools(store, host, persistence, lifecycle);
        const configuration = createConfiguration(store, host, persistence, lifecycle, attention);
        const desktop = createDesktop(store, host, persistence);
        const startup = createStartup(store, persistence, lifecycle, viewport, desktop);
        const protection: Protection = createProtection(store, host, persistence, lifecycle, viewport);

        this.m_store = store;
        this.m_startup = startup;
        this.m_protection = protection;
        this.m_tools = tools;
        this.m_viewport = viewport;
        this.m_appearance = appearance;
        this.m_desktop = desktop;
        this.m_keyTarget = options.keyTarget ?? (typeof window !== "undefined" ? window : undefined);
        this.m_routes = {
            "service-title-changed": (event) => {
                attention.titleChanged(event);
                protection.titleChanged(event);
            },
            "service-shortcut": tools.serviceShortcut,
            "service-find-result": tools.findResult,
            "service-process-ended": lifecycle.processEnded,
            "service-download": downloads.downloadChanged,
            "permission-requested": attention.permissionRequested,
            "service-notified": ({ id }) => attention.serviceNotified(id),
            "service-notification-clicked": ({ id }) => attention.notificationClicked(id),
            "do-not-disturb-changed": attention.doNotDisturbChanged,
            "config-file-changed": configuration.fileChanged,
            "service-activity": protection.activityChanged,
            "memory-pressure": protection.memoryPressure,
            "color-scheme-changed": appearance.colorSchemeChanged,
        };
        this.m_dispose = [
            () => store.dispose(),
            () => tools.dispose(),
            () => viewport.dispose(),
            () => lifecycle.dispose(),
            () => startup.dispose(),
            () => attention.dispose(),
            () => protection.dispose(),
            () => desktop.dispose(),
        ];
        const actions: ShellActions = {
            ...lifecycle.actions,
            ...configuration.actions,
            ...tools.actions,
            ...attention.actions,
            ...downloads.actions,
            ...persistence.actions,
            ...appearance.actions,
            ...viewport.actions,
            // After the lifecycle's: the user's Hibernate and Cold All ask before typed text goes.
            ...protection.actions,
            ...desktop.actions,
        };
        Object.assign(this, actions);
    }

    // ----- the views' side ----------------------------------------------------------------

    get state(): ShellState {
        return this.m_store.state;
    }

    // Increases with every change; a view reports the version it has drawn.
    get version(): number {
        return this.m_store.version;
    }

    subscribe(listener: StateListener): () => void {
        return this.m_store.subscribe(listener);
    }

    attachView(): void {
        this.m_store.attachView();
    }

    detachView(): void {
        this.m_store.detachView();
        this.m_viewport.forget();
    }

    // Called by the view after it has committed the state of `version` to the document.
    rendered(version: number): void {
        this.m_store.rendered(version);
    }

    // Resolves once the view has drawn the current state; at once when no view is attached.
    whenRendered(): Promise<void> {
        return this.m_store.whenRendered();
    }

    whenLoaded(): Promise<void> {
        return this.m_startup.whenLoaded();
    }

    // ----- start and teardown -------------------------------------------------------------

    // Adds the key handler, listens to the host and runs the start-up sequence once; later calls
    // get the same run.
    start(): Promise<void> {
        if (!this.m_starting) {
            this.m_tools.listen(this.m_keyTarget);
            this.m_desktop.listen(this.m_keyTarget);
            this.m_unsubscribeHost = (Object.keys(this.m_routes) as EventName[]).map((name) => this.listen(name));
            // Beside the start-up sequence, which does not wait for it: the scheme only changes
            // how the page looks.
            void this.m_appearance.load();
            this.m_starting = this.m_startup.run();
            void this.m_starting.then(() => this.m_protection.start());
        }
        return this.m_starting;
    }

    private listen<K extends EventName>(name: K): () => void {
        return onHostEvent(name, this.m_routes[name]);
    }

    dispose(): void {
        for (const unsubscribe of this.m_unsubscribeHost) unsubscribe();
        this.m_unsubscribeHost = [];
        for (const dispose of this.m_dispose) dispose();
    }
}
