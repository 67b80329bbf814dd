import { setImmediate as realSetImmediate } from "node:timers";
import { builtInProfile } from "../../src/profile";
import type { AppConfig, Bridge, ServiceRuntime, StorageLocations } from "../../src/types";

// A stand-in for the host's side of the bridge: it records every call with a copy of its
// arguments and answers from a table of handlers. A handler may throw (the host's refusal) or
// return a promise that the test settles, to hold an answer back.

export interface Call {
    command: string;
    args: Record<string, unknown>;
}

export type Handler = (args: Record<string, unknown>) => unknown;

export const STORAGE: StorageLocations = {
    configFile: "/home/user/.config/app.corvane.Corvane/workspaces.json",
    webviewRoot: "/home/user/.local/share/app.corvane.Corvane/webviews",
    sessionPolicy: "one persistent data store per service",
};

export function hostRuntime(id: string, status: string, coldStart = false): ServiceRuntime {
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
    readonly handlers: Record<string, Handler>;
    private live = new Set<string>();

    constructor(config: AppConfig = builtInProfile()) {
        // The host keeps webviews by label; the fake keeps which ids it has "shown" so that
        // snapshots say cold or warm as the host's would.
        this.handlers = {
            load_config: () => structuredClone(config),
            storage_locations: () => ({ ...STORAGE }),
            set_app_badge: () => null,
            save_config: () => null,
            show_service: (args) => {
                const id = (args.launch as { id: string }).id;
                const cold = !this.live.has(id);
                this.live.add(id);
                return hostRuntime(id, cold ? "active-cold" : "active-warm", cold);
            },
            park_service: (args) => hostRuntime(args.id as string, this.live.has(args.id as string) ? "warm-hidden" : "cold"),
            resize_service: (args) => hostRuntime(args.id as string, this.live.has(args.id as string) ? "active-resized" : "cold"),
            hibernate_service: (args) => {
                this.live.delete(args.id as string);
                return hostRuntime(args.id as string, "cold");
            },
            hibernate_all_services: () => {
                this.live.clear();
                return null;
            },
            hide_shell: () => null,
            "notification:is-permission-granted": () => true,
        };
    }

    async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
        this.calls.push({ command, args: structuredClone(args) });
        const handler = this.handlers[command];
        if (!handler) throw new Error(`command ${command} not found`);
        return await handler(args);
    }

    // Makes the next calls of `command` fail with the host's message.
    fail(command: string, message: string): void {
        this.handlers[command] = () => {
            throw new Error(message);
        };
    }

    // Holds the answers of `command` back until the test settles them, in call order.
    hold(command: string): Deferred[] {
        const held: Deferred[] = [];
        const answer = this.handlers[command];
        this.handlers[command] = (args) => {
            const d = deferred(() => answer(args));
            held.push(d);
            return d.promise;
        };
        return held;
    }

    commands(): string[] {
        return this.calls.map((c) => c.command);
    }

    callsOf(command: string): Call[] {
        return this.calls.filter((c) => c.command === command);
    }

    // The service ids of calls of `command` that take an `id`.
    idsOf(command: string): string[] {
        return this.callsOf(command).map((c) => (c.args.id ?? (c.args.launch as { id: string }).id) as string);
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

// A configuration built from the built-in profile with changes applied.
export function profileWith(change: (config: AppConfig) => void): AppConfig {
    const config = builtInProfile();
    change(config);
    return config;
}
