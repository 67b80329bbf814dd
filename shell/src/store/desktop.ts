import { errorText } from "../host";
import { t } from "../i18n";
import { servicePreferences, withServicePreferences } from "../preferences";
import type { Preferences } from "../types";
import type { HostCalls } from "./host_calls";
import type { Persistence } from "./persistence";
import type { ShellStore } from "./store";

// How the hub meets the desktop and the network beyond its own files: whether it starts when the
// user logs in, and the proxy each service goes through. The desktop's autostart entry is the
// first setting, so the page reads it from the host at start and whenever the window gets the
// focus back (an entry the user removed by hand shows off) and keeps no copy of its own. A
// service's proxy lives in the preferences; the host refuses a malformed one when it is set, and
// the page asks about those it loads, since a hand-edited file may hold one that is no proxy (the
// service then uses the system's settings). Owns `startAtLogin` and `proxyProblems`.

// The host's reason a stored proxy is not used, as the page shows it.
export const proxyIgnored = (problem: string): string => t("proxy.ignored", { problem });

export interface Desktop {
    // Reads whether the hub starts at login; a host that cannot tell leaves it unknown.
    load(): Promise<void>;
    // Asks the host about each stored proxy; the first that is no proxy is shown in the banner.
    checkProxies(): Promise<void>;
    // Reads it again whenever the window gets the focus back: the user may have changed it in
    // the desktop's own settings meanwhile.
    listen(target: EventTarget | undefined): void;
    dispose(): void;
    actions: DesktopActions;
}

export interface DesktopActions {
    // Turns starting at login on or off; the host's answer is the state from then on, and a
    // refusal shows its message with the state read back.
    setStartAtLogin(enabled: boolean): Promise<void>;
    // Sets a service's own proxy ("" for the system's settings, "none", or an address), applied
    // by the host to its running page at once; answers whether it was saved. A refused one
    // shows the host's message and the proxy stays as it was.
    setProxy(id: string, text: string): Promise<boolean>;
}

export function createDesktop(store: ShellStore, host: HostCalls, persistence: Persistence): Desktop {
    const write = store.writer("startAtLogin", "proxyProblems");
    let unlisten = () => {};

    async function load(): Promise<void> {
        try {
            write({ startAtLogin: await host.call("start_at_login", {}, () => null) });
        } catch (failure) {
            write({ startAtLogin: null });
            store.showError(errorText(failure));
        }
    }

    function setProblem(id: string, problem: string | null): void {
        const problems = new Map(store.state.proxyProblems);
        if (problem === null) problems.delete(id);
        else problems.set(id, problem);
        write({ proxyProblems: problems });
    }

    return {
        load,
        async checkProxies() {
            let first: string | null = null;
            for (const { id, proxy } of store.state.preferences.services) {
                if (proxy === "") continue;
                try {
                    await host.call("check_proxy", { id, proxy }, () => proxy);
                    setProblem(id, null);
                } catch (failure) {
                    const problem = proxyIgnored(errorText(failure));
                    setProblem(id, problem);
                    first ??= problem;
                }
            }
            if (first !== null) store.showError(first);
        },
        listen(target) {
            if (!target) return;
            const reread = () => void load();
            target.addEventListener("focus", reread);
            unlisten = () => target.removeEventListener("focus", reread);
        },
        dispose() {
            unlisten();
        },
        actions: {
            async setStartAtLogin(enabled) {
                try {
                    write({ startAtLogin: await host.call("set_start_at_login", { enabled }, () => null) });
                } catch (failure) {
                    store.showError(errorText(failure));
                    await load();
                }
            },
            async setProxy(id, text) {
                const proxy = text.trim();
                const before = servicePreferences(store.state.preferences, id).proxy;
                if (proxy === before) return true;
                const change = (value: string) => (p: Preferences) =>
                    withServicePreferences(p, id, (s) => ({ ...s, proxy: value }));
                const saved = await persistence.updatePreferences(change(proxy));
                if (!saved) {
                    persistence.savedByHost(change(before));
                    return false;
                }
                setProblem(id, null);
                return true;
            },
        },
    };
}
