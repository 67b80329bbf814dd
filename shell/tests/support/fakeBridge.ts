import { setImmediate as realSetImmediate } from "node:timers";
import type { Bridge } from "../../src/host";
import type { CommandName, EventName, HostCommands } from "../../src/host_api";
import { emptyPreferences } from "../../src/preferences";
import { builtInProfile } from "../../src/profile";
import type { AppConfig, Preferences, ServiceRuntime, StorageLocations } from "../../src/types";

// A stand-in for the host's side of the bridge: it records every call with a copy of its
// arguments and answers from a table of handlers, typed by the host's declared commands. A
// handler may throw (the host's refusal) or return a promise that the test settles, to hold an
// answer back. It also sends the host's events to the page's subscribers.

// One recorded call; a union over the commands, so that testing `command` narrows `args`.
export type Call<K extends CommandName = CommandName> = K extends CommandName
    ? { command: K; args: HostCommands[K]["args"] }
    : never;

export type Handler<K extends CommandName> = (
    args: HostCommands[K]["args"],
) => HostCommands[K]["result"] | Promise<HostCommands[K]["result"]>;

export type Handlers = { [K in CommandName]?: Handler<K> };

export const STORAGE: StorageLocations = {
    configFile: "/home/user/.config/app.corvane.Corvane/workspaces.json",
    webviewRoot: "/home/user/.local/share/app.corvane.Corvane/webviews",
    sessionPolicy: "one persistent data store per service",
};

export function hostRuntime(id: string, status: ServiceRuntime["status"], coldStart = false): ServiceRuntime {
    return {
        id,
        label: `svc_${id}`,
        status,
        coldStart,
        dataDir: `/home/user/.local/share/app.corvane.Corvane/webviews/${id}`,
        timestampMs: Date.now(),
    };
}

export class FakeBridge implements Bridge {
    readonly calls: Call[] = [];
    readonly handlers: Handlers;
    private live = new Set<string>();
    // How many times the host says it loaded the page again (see live_services).
    shellRestarts = 0;

    // Webviews the host keeps from before the page started (a page loaded again).
    keepLive(...ids: string[]): void {
        for (const id of ids) this.live.add(id);
    }
    // Pages that ask to stay when the hub asks them to close (a "beforeunload" handler).
    objecting = new Set<string>();
    // The session's lock and power state as the host would report it.
    session = { locked: false, onBattery: false, batteryPercent: -1 };
    // What preferences.json holds, as the host would keep it. Background wakes are off, so that
    // the tests of other concerns see no timer of theirs; the tests of wakes turn them on.
    preferences: Preferences = { ...emptyPreferences(), wakeIntervalSeconds: 0 };
    // The scheme the host draws in, as it would answer color_scheme.
    colorScheme: "light" | "dark" = "light";
    // Whether the desktop's autostart folder holds the hub's entry.
    startAtLogin = false;
    private subscribers = new Map<string, Set<(payload: unknown) => void>>();
    // Answers outside the declared result types, for the tests of a host that breaks its word.
    private untyped = new Map<string, () => unknown>();

    constructor(config: AppConfig = builtInProfile()) {
        // The host keeps webviews by label; the fake keeps which ids it has "shown" so that
        // snapshots say cold or warm as the host's would.
        this.handlers = {
            load_config: () => structuredClone(config),
            storage_locations: () => ({ ...STORAGE }),
            set_app_badge: () => null,
            save_config: () => null,
            show_service: ({ launch }) => {
                const cold = !this.live.has(launch.id);
                this.live.add(launch.id);
                return hostRuntime(launch.id, cold ? "active-cold" : "active-warm", cold);
            },
            park_service: ({ id }) => hostRuntime(id, this.live.has(id) ? "warm-hidden" : "cold"),
            resize_service: ({ id }) => hostRuntime(id, this.live.has(id) ? "active-resized" : "cold"),
            hibernate_service: ({ id }) => {
                this.live.delete(id);
                return hostRuntime(id, "cold");
            },
            // A page asked to close by the hub stays when it objects (see objectToUnload).
            try_hibernate_service: ({ id }) => {
                if (this.objecting.has(id) && this.live.has(id)) return hostRuntime(id, "warm-kept");
                this.live.delete(id);
                return hostRuntime(id, "cold");
            },
            start_service_hidden: ({ launch }) => {
                const cold = !this.live.has(launch.id);
                this.live.add(launch.id);
                return hostRuntime(launch.id, "warm-hidden", cold);
            },
            session_state: () => ({ ...this.session }),
            hibernate_all_services: () => {
                this.live.clear();
                return null;
            },
            // The host deletes the data; the fake forgets the webview, as closing it would.
            remove_service_data: ({ id }) => {
                this.live.delete(id);
                return null;
            },
            // The user cancels the file chooser unless a test answers otherwise.
            export_config: () => null,
            import_config: () => null,
            navigate_service: () => null,
            find_in_service: () => null,
            focus_service: () => null,
            focus_shell_page: () => null,
            show_shell: () => null,
            hide_shell: () => null,
            answer_permission: () => null,
            "notification:is-permission-granted": () => true,
            live_services: () => ({ ids: [...this.live].sort(), shellRestarts: this.shellRestarts }),
            open_download: () => null,
            show_download: () => null,
            color_scheme: () => ({ scheme: this.colorScheme }),
            load_preferences: () => structuredClone(this.preferences),
            check_proxy: ({ proxy }) => proxy,
            start_at_login: () => this.startAtLogin,
            set_start_at_login: ({ enabled }) => (this.startAtLogin = enabled),
            save_preferences: ({ preferences }) => {
                this.preferences = structuredClone(preferences);
                return structuredClone(preferences);
            },
        };
    }

    async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
        this.calls.push({ command, args: structuredClone(args) } as Call);
        const untyped = this.untyped.get(command);
        if (untyped) return untyped();
        const handler = (this.handlers as Record<string, ((args: unknown) => unknown) | undefined>)[command];
        if (!handler) throw new Error(`command ${command} not found`);
        return await handler(args);
    }

    on(event: string, handler: (payload: unknown) => void): () => void {
        let set = this.subscribers.get(event);
        if (!set) this.subscribers.set(event, (set = new Set()));
        set.add(handler);
        return () => set.delete(handler);
    }

    // Sends one event to the page's subscribers, as the host would after parsing its JSON. The
    // payload is whatever the test gives: the page must cope with any shape.
    emit(event: EventName, payload: unknown): void {
        for (const handler of this.subscribers.get(event) ?? []) handler(payload);
    }

    // A service's web process ends: the host closes its webview and tells the page.
    endProcess(id: string, reason: string, memoryLimitMiB = 0): void {
        this.live.delete(id);
        this.emit("service-process-ended", { id, reason, memoryLimitMiB });
    }

    // How many of the page's subscriptions to `event` are open.
    subscriberCount(event: EventName): number {
        return this.subscribers.get(event)?.size ?? 0;
    }

    // Makes the next calls of `command` fail with the host's message.
    fail(command: CommandName, message: string): void {
        this.setHandler(command, () => {
            throw new Error(message);
        });
    }

    // Makes `command` answer a value outside its declared result type.
    answerUntyped(command: CommandName, answer: () => unknown): void {
        this.untyped.set(command, answer);
    }

    // Holds the answers of `command` back until the test settles them, in call order.
    hold<K extends CommandName>(command: K): Deferred[] {
        const held: Deferred[] = [];
        const answer = this.handlers[command] as Handler<K>;
        this.setHandler(command, (args) => {
            const d = deferred(() => answer(args));
            held.push(d);
            return d.promise as Promise<HostCommands[K]["result"]>;
        });
        return held;
    }

    private setHandler<K extends CommandName>(command: K, handler: Handler<K>): void {
        (this.handlers as Record<K, Handler<K>>)[command] = handler;
    }

    commands(): CommandName[] {
        return this.calls.map((c) => c.command);
    }

    callsOf<K extends CommandName>(command: K): Call<K>[] {
        return this.calls.filter((c): c is Call<K> => c.command === command);
    }

    // The service ids of the calls of `command`.
    idsOf(
        command:
            | "show_service"
            | "park_service"
            | "resize_service"
            | "hibernate_service"
            | "try_hibernate_service"
            | "start_service_hidden"
            | "remove_service_data",
    ): string[] {
        return this.callsOf(command).map((c) => ("launch" in c.args ? c.args.launch.id : c.args.id));
    }

    install(): this {
        globalThis.__corvane__ = this;
        return this;
    }

    static remove(): void {
        delete globalThis.__corvane__;
    }
}

export interface Deferred {
    promise: Promise<unknown>;
    // Answers with what the table would have answered.
    release(): void;
    reject(message: string): void;
}

function deferred(answer: () => unknown): Deferred {
    let resolve!: (v: unknown) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<unknown>((res, rej) => {
        resolve = res;
        reject = rej;
    });
    return {
        promise,
        release: () => {
            try {
                resolve(answer());
            } catch (e) {
                reject(e);
            }
        },
        reject: (message) => reject(new Error(message)),
    };
}

// Lets every pending promise chain run to its end; timers stay where the test put them.
export function settle(): Promise<void> {
    return new Promise((resolve) => realSetImmediate(resolve));
}

// Waits until what was drawn one frame late has been drawn: the frame after the next, and
// whatever it set off. Real animation frames: not for tests with a faked clock.
export async function framesLater(): Promise<void> {
    await new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
    await settle();
}

// A configuration built from the built-in profile with changes applied.
export function profileWith(change: (config: AppConfig) => void): AppConfig {
    const config = builtInProfile();
    change(config);
    return config;
}
