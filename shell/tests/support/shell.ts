import { afterEach, beforeEach, vi } from "vitest";
import { ShellController } from "../../src/controller";
import { builtInProfile } from "../../src/profile";
import { initialState, ShellStore, systemClock } from "../../src/store/store";
import type { AppConfig, Lifecycle, ServiceDefinition, ServiceLifecycle } from "../../src/types";
import { FakeBridge, settle } from "./fakeBridge";

// The page as the tests drive it: a controller on its own store against the fake host, with a
// key target and a size observer the test holds. The bindings below are live: each start gives
// the test's imports the new controller, bridge and store.

export let controller: ShellController;
export let bridge: FakeBridge;
// The controller's store: tests read it whole and put a service into a given lifecycle state
// through its writers, as the modules do.
export let store: ShellStore;
// Where the page listens for key presses.
export let keys: EventTarget;

// The size observer the page made after start-up: what it watches, how often it was
// disconnected, and a change of the viewport's size reported to the page.
export const sizeObserver = {
    made: false,
    watched: [] as Element[],
    disconnects: 0,
    onChange: () => {},
};

// The fake clock's start: nine o'clock (UTC) on Monday, 5 January 2026.
export const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);

// The host calls of a start-up that opens nothing, in their order.
export const START_UP_CALLS = [
    "color_scheme",
    "load_config",
    "storage_locations",
    "live_services",
    "set_app_badge",
    "load_preferences",
    "start_at_login",
] as const;

export interface ShellOptions {
    // The fake host to install, one made from `config` by default; null for none (preview).
    bridge?: FakeBridge | null;
    // Whether the view is to come (as main.tsx starts the page).
    viewToCome?: boolean;
    // Whether the engine has size observation.
    observer?: boolean;
}

// Makes the page against a fake host holding `config` (the built-in profile by default),
// without starting it: the test may still prepare the host.
export function makeShell(config: AppConfig = builtInProfile(), options: ShellOptions = {}): ShellController {
    controller?.dispose();
    FakeBridge.remove();
    const host = options.bridge === undefined ? new FakeBridge(config) : options.bridge;
    if (host) bridge = host.install();
    keys = new EventTarget();
    sizeObserver.made = false;
    sizeObserver.watched = [];
    sizeObserver.disconnects = 0;
    sizeObserver.onChange = () => {};
    store = new ShellStore(systemClock, initialState(host ? "host" : "preview"), options.viewToCome ?? false);
    controller = new ShellController({
        store,
        keyTarget: keys,
        createSizeObserver: (onChange) => {
            if (options.observer === false) return undefined;
            sizeObserver.made = true;
            sizeObserver.onChange = onChange;
            return {
                observe: (element) => sizeObserver.watched.push(element),
                disconnect: () => sizeObserver.disconnects++,
            };
        },
    });
    return controller;
}

// Makes and starts the page, and forgets the start-up's host calls.
export async function startShell(config: AppConfig = builtInProfile(), options: ShellOptions = {}): Promise<void> {
    makeShell(config, options);
    await controller.start();
    if (bridge) bridge.calls.length = 0;
}

// Tears the page down and takes the host away.
export function stopShell(): void {
    controller?.dispose();
    FakeBridge.remove();
}

// The page's clock faked from T0 for every test of the calling file, and the page torn down
// after each.
export function useFakeClock(): void {
    beforeEach(() => {
        vi.useFakeTimers();
        vi.setSystemTime(T0);
    });
    afterEach(() => {
        stopShell();
        vi.useRealTimers();
    });
}

export type Modifiers = { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean };

// Sends a key press to the page's key handler; answers whether its default was prevented.
export async function press(key: string, modifiers: Modifiers = {}): Promise<boolean> {
    const event = new KeyboardEvent("keydown", { key, cancelable: true, ...modifiers });
    keys.dispatchEvent(event);
    await settle();
    return event.defaultPrevented;
}

// An edit that changes nothing but is saved all the same: the global idle time set anew.
export async function saveAgain(): Promise<void> {
    controller.setGlobalIdle(String(controller.state.config.settings.resource.globalSuspendAfterSeconds));
    await settle();
}

// Puts a message in the banner the way the page does: a save that the host refuses.
export async function showBanner(message: string): Promise<void> {
    const save = bridge.handlers.save_config;
    bridge.fail("save_config", message);
    await saveAgain();
    bridge.handlers.save_config = save;
    bridge.calls.length = 0;
}

// The page's current record of a service.
export function svc(id: string): ServiceDefinition {
    const s = controller.state.config.services.find((x) => x.id === id);
    if (!s) throw new Error(`no service ${id}`);
    return s;
}

// A service's lifecycle entry, and its lifecycle alone.
export function entry(id: string): ServiceLifecycle | undefined {
    return controller.state.lifecycles.get(id);
}

export function lifecycle(id: string): Lifecycle | undefined {
    return entry(id)?.lifecycle;
}
