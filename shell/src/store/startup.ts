import { bridge, errorText } from "../host";
import type { LiveServices } from "../host_api";
import { t } from "../i18n";
import { builtInProfile } from "../profile";
import { activeService } from "../selectors";
import type { Desktop } from "./desktop";
import type { Lifecycle } from "./lifecycle";
import { type Persistence, unsavedNotice } from "./persistence";
import type { ShellStore } from "./store";
import type { Viewport } from "./viewport";

// The page's start: the configuration, the storage places, the services that outlived an
// earlier page, the badge, the launch-on-start open and the preferences, in that order; and
// what a failure of any of them leaves (the built-in profile, with saves off). Owns `mode`,
// `loading`, `storage` and `notice`.

export const shellRestartNotice = () => t("notice.shellRestart");

// How long the notice after the page's own restart stays.
export const NOTICE_MS = 8_000;

export interface Startup {
    run(): Promise<void>;
    // Resolves once start-up has loaded the configuration and sent the badge, or has failed
    // to. The page draws its view then: drawn earlier, the loading state would put a rendering
    // update of the page between start-up's host calls, and each answer would wait behind it.
    whenLoaded(): Promise<void>;
    dispose(): void;
}

export function createStartup(
    store: ShellStore,
    persistence: Persistence,
    lifecycle: Lifecycle,
    viewport: Viewport,
    desktop: Desktop,
): Startup {
    const clock = store.clock;
    const write = store.writer("mode", "loading", "storage", "notice");
    let markLoaded: () => void = () => {};
    const loaded = new Promise<void>((resolve) => (markLoaded = resolve));
    let noticeTimer: unknown;

    function showNotice(text: string): void {
        clock.clearTimeout(noticeTimer);
        write({ notice: text });
        noticeTimer = clock.setTimeout(() => write({ notice: "" }), NOTICE_MS);
    }

    async function run(): Promise<void> {
        write({ mode: bridge() ? "host" : "preview", loading: true });
        store.clearError();
        // The page shows its loading state meanwhile; the loaded one is drawn once, after the
        // badge, rather than between each of these answers (see holdDrawing).
        const releaseDrawing = store.holdDrawing();
        try {
            let live: LiveServices;
            try {
                const config = await persistence.loadConfig();
                store.updateConfig(() => config);
                const storage = await persistence.loadStorage();
                write({ storage });
                store.ensureLifecycles();
                live = await lifecycle.takeOverLive();
                await persistence.updateBadge();
            } finally {
                releaseDrawing();
                markLoaded();
            }
            const active = activeService(store.state.config);
            // A page loaded again after its own process ended shows the active service again
            // as it was (its webview lives on), whatever the launch setting says.
            const reattach = active !== undefined && live.ids.includes(active.id);
            if (active && (reattach || store.state.config.settings.launchServicesOnStart)) {
                await store.whenRendered();
                await lifecycle.openService(active);
            }
            if (live.shellRestarts > 0) showNotice(shellRestartNotice());
            // Last: nothing before needs them (the host reads them itself when it starts a
            // service), so the configuration shows without waiting for them.
            await persistence.loadPreferences();
            await desktop.checkProxies();
            await desktop.load();
        } catch (failure) {
            const reason = errorText(failure);
            persistence.blockSaves(reason);
            store.showError(unsavedNotice(reason));
            store.updateConfig(() => builtInProfile());
            store.ensureLifecycles();
        }
        write({ loading: false });
        if (store.disposed) return;
        viewport.observe();
    }

    return {
        run,
        whenLoaded: () => loaded,
        dispose() {
            clock.clearTimeout(noticeTimer);
        },
    };
}
