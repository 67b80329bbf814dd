import { bridge, errorText } from "../host";
import type { ServiceFindResult, ServiceShortcut } from "../host_api";
import { servicePreferences, withServicePreferences } from "../preferences";
import { activeLifecycle, activeService } from "../selectors";
import { type KeyPress, shortcutFor, type Shortcut, type ZoomStep, zoomAfter } from "../shortcuts";
import type { ServiceDefinition } from "../types";
import { PERMISSION_QUERY, showUnreadNotice } from "../unread_notice";
import type { HostCalls } from "./host_calls";
import type { Lifecycle } from "./lifecycle";
import type { Persistence } from "./persistence";
import type { ShellStore } from "./store";

// The hub's keys and what a browser tab offers for the active service's page: keyboard
// shortcuts (pressed in the shell page or taken by the host from a service's page), reload,
// back and forward, zoom, the user agent, the find bar, the toolbar's "Notify" and "Tray", and
// whether the inspector is shown.
// Owns `find`.

export interface PageTools {
    // Listens to the keys of `target` until dispose.
    listen(target: EventTarget | undefined): void;
    // A key press that the host took from a service's page for the hub (the host's event).
    serviceShortcut(event: ServiceShortcut): void;
    // The host's count of matches for a search (the host's event).
    findResult(event: ServiceFindResult): void;
    // A search belongs to the page it was made in: it ends when another service comes to the
    // front, or when its own page closes.
    frontChanging(id: string): void;
    pageClosing(id: string): void;
    dispose(): void;
    actions: PageToolActions;
}

export interface PageToolActions {
    // The inspector's user agent for a service; an empty text returns it to the engine's own.
    setUserAgent(id: string, text: string): Promise<void>;
    // The find bar's text changed: the page is searched afresh for it.
    findText(text: string): void;
    // Enter and Shift+Enter, or the bar's arrows: the next or previous match.
    findNext(backwards?: boolean): void;
    // Escape or the bar's close button: the search ends, its highlights go, and the keyboard
    // goes back to the service's page (unless another service is taking the front).
    closeFind(refocus?: boolean): void;
    // The toolbar's "Notify": a system notification about the active service's unread items.
    notify(): Promise<void>;
    // The toolbar's "Tray": the host hides the main window; the page itself does not change.
    hideToTray(): Promise<void>;
    // The toolbar's "Inspector" and F9: the inspector put away (the service gets its room) or
    // shown again; remembered in the preferences.
    setInspectorHidden(hidden: boolean): Promise<boolean>;
}

export function createPageTools(
    store: ShellStore,
    host: HostCalls,
    persistence: Persistence,
    lifecycle: Lifecycle,
): PageTools {
    const write = store.writer("find");
    let findFocusRequests = 0;
    let keyTarget: EventTarget | undefined;
    // Opens and switches started here are not waited for.
    const onKey = (event: Event) => {
        if (runShortcut(event as KeyboardEvent)) event.preventDefault();
    };

    // ----- shortcuts ----------------------------------------------------------------------

    // Carries out the press's shortcut; answers whether there was one (its default action is
    // then the page's to prevent). The browser keys need a running page to act on: without one
    // they are left alone.
    function runShortcut(press: KeyPress): boolean {
        const shortcut = shortcutFor(press, store.state.config);
        if (!shortcut) return false;
        if (shortcut.kind === "open") void lifecycle.openService(shortcut.service);
        else if (shortcut.kind === "switch") void lifecycle.actions.switchWorkspace(shortcut.workspaceId);
        else if (shortcut.kind === "inspector") void setInspectorHidden(!store.state.preferences.inspectorHidden);
        else if (shortcut.kind !== "nothing") return pageShortcut(shortcut);
        return true;
    }

    function pageShortcut(shortcut: Exclude<Shortcut, { kind: "open" | "switch" | "nothing" | "inspector" }>): boolean {
        const service = runningActiveService();
        if (!service) return false;
        if (shortcut.kind === "find") openFind();
        else if (shortcut.kind === "zoom") void zoomService(service.id, shortcut.step);
        else void navigateService(service.id, shortcut.kind);
        return true;
    }

    // The active service while its page is running and shown.
    function runningActiveService(): ServiceDefinition | undefined {
        const service = activeService(store.state.config);
        return service && activeLifecycle(store.state) === "active" ? service : undefined;
    }

    // The inspector shown or put away, remembered with the preferences. The viewport takes or
    // gives back its room, and the size observer moves the service's webview with it.
    function setInspectorHidden(inspectorHidden: boolean): Promise<boolean> {
        return persistence.updatePreferences((preferences) => ({ ...preferences, inspectorHidden }));
    }

    // ----- the active service's page as a browser tab -------------------------------------

    async function navigateService(id: string, to: "reload" | "back" | "forward"): Promise<void> {
        try {
            await host.call("navigate_service", { id, to }, () => null);
        } catch (failure) {
            store.showError(errorText(failure));
        }
    }

    // Zoom is remembered per service with its preferences; the host applies saved preferences
    // to the running page at once, and to every later start of it.
    async function zoomService(id: string, step: ZoomStep): Promise<void> {
        const current = servicePreferences(store.state.preferences, id).zoom;
        const zoom = zoomAfter(current, step);
        if (zoom === current) return;
        await persistence.updatePreferences((p) => withServicePreferences(p, id, (s) => ({ ...s, zoom })));
    }

    // ----- the find bar -------------------------------------------------------------------

    // Opens the find bar over the active service's page (or, when it is open, asks for the
    // keyboard again) and gives the shell page the keyboard, which the service's page may hold.
    function openFind(): void {
        const service = runningActiveService();
        if (!service) return;
        const old = store.state.find;
        const text = old?.serviceId === service.id ? old.text : "";
        const matches = old?.serviceId === service.id ? old.matches : null;
        write({ find: { serviceId: service.id, text, matches, focusRequest: ++findFocusRequests } });
        host.send("focus_shell_page", {});
    }

    function sendFind(id: string, text: string, backwards: boolean): void {
        host.call("find_in_service", { id, text, backwards }, () => null).catch((failure: unknown) => {
            // Ending a search on a page that has gone is no failure worth a word.
            if (text !== "") store.showError(errorText(failure));
        });
    }

    function closeFind(refocus = true): void {
        const find = store.state.find;
        if (!find) return;
        write({ find: null });
        sendFind(find.serviceId, "", false);
        if (refocus) host.send("focus_service", { id: find.serviceId });
    }

    return {
        listen(target) {
            keyTarget = target;
            keyTarget?.addEventListener("keydown", onKey);
        },
        serviceShortcut({ key, ctrl, alt }) {
            runShortcut({ key, ctrlKey: ctrl, metaKey: false, altKey: alt });
        },
        // Only the count of the text the bar still shows is kept: a count of an older text can
        // arrive after the user typed on.
        findResult({ id, text, matches }) {
            const find = store.state.find;
            if (!find || find.serviceId !== id || find.text !== text || find.matches === matches) return;
            write({ find: { ...find, matches } });
        },
        frontChanging(id) {
            if (store.state.find && store.state.find.serviceId !== id) closeFind(false);
        },
        pageClosing(id) {
            if (store.state.find?.serviceId === id) write({ find: null });
        },
        dispose() {
            keyTarget?.removeEventListener("keydown", onKey);
        },
        actions: {
            async setUserAgent(id, text) {
                const userAgent = text.trim();
                if (servicePreferences(store.state.preferences, id).userAgent === userAgent) return;
                await persistence.updatePreferences((p) => withServicePreferences(p, id, (s) => ({ ...s, userAgent })));
            },
            findText(text) {
                const find = store.state.find;
                if (!find || find.text === text) return;
                write({ find: { ...find, text, matches: null } });
                sendFind(find.serviceId, text, false);
            },
            findNext(backwards = false) {
                const find = store.state.find;
                if (!find || find.text === "") return;
                sendFind(find.serviceId, find.text, backwards);
            },
            closeFind,
            async notify() {
                const service = activeService(store.state.config);
                if (!bridge() || !service) return;
                try {
                    await showUnreadNotice(service, () => host.call(PERMISSION_QUERY, {}, () => false));
                } catch (failure) {
                    store.showError(errorText(failure));
                }
            },
            async hideToTray() {
                try {
                    await host.call("hide_shell", {}, () => null);
                } catch {
                    // The window stays as it was; there is nothing the page could add.
                }
            },
            setInspectorHidden,
        },
    };
}
