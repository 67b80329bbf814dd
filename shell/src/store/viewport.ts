import { activeLifecycle, activeService } from "../selectors";
import type { ServiceBounds } from "../types";
import type { HostCalls } from "./host_calls";
import type { ShellStore } from "./store";

// The viewport element over which the host lays the active service's webview: its measured
// place, and the size observer that tells the host when it changes. Writes no state.

export interface SizeObserver {
    observe(element: Element): void;
    disconnect(): void;
}

// Returns undefined where the engine has no size observation.
export type CreateSizeObserver = (onChange: () => void) => SizeObserver | undefined;

export function systemSizeObserver(onChange: () => void): SizeObserver | undefined {
    if (typeof globalThis.ResizeObserver !== "function") return undefined;
    return new globalThis.ResizeObserver(() => onChange());
}

// The viewport's place when it cannot be measured (no view yet).
export const DEFAULT_BOUNDS: Readonly<ServiceBounds> = { x: 296, y: 86, width: 760, height: 560 };

export interface Viewport {
    readonly element: Element | null;
    // The element's rectangle in the page's CSS pixels, rounded (halves upward) to whole pixels.
    bounds(): ServiceBounds;
    // Starts watching the element's size (after start-up, so that the first observation
    // measures the final layout).
    observe(): void;
    // The view has gone: the element is no longer measured.
    forget(): void;
    dispose(): void;
    actions: ViewportActions;
}

export interface ViewportActions {
    // A stable ref callback for the viewport element: a new function on each draw would make
    // the view hand the element over again, and the size observer report it again.
    viewportRef(element: Element | null): void;
}

export function createViewport(store: ShellStore, host: HostCalls, createSizeObserver: CreateSizeObserver): Viewport {
    let element: Element | null = null;
    let observer: SizeObserver | undefined;

    function bounds(): ServiceBounds {
        if (!element) return { ...DEFAULT_BOUNDS };
        const rect = element.getBoundingClientRect();
        // Math.round rounds halves upward, as the host expects whole logical pixels.
        return {
            x: Math.round(rect.left),
            y: Math.round(rect.top),
            width: Math.round(rect.width),
            height: Math.round(rect.height),
        };
    }

    // Only a running page in view follows the viewport; a failed resize changes nothing, and
    // the next one tries again.
    function resizeActiveService(): void {
        const active = activeService(store.state.config);
        if (!active) return;
        const lifecycle = activeLifecycle(store.state);
        if (lifecycle !== "active" && lifecycle !== "starting") return;
        host.send("resize_service", { id: active.id, bounds: bounds() });
    }

    return {
        get element() {
            return element;
        },
        bounds,
        observe() {
            observer = createSizeObserver(resizeActiveService);
            if (observer && element) observer.observe(element);
        },
        forget() {
            element = null;
        },
        dispose() {
            observer?.disconnect();
            observer = undefined;
        },
        actions: {
            viewportRef(next) {
                if (next === element) return;
                element = next;
                // A viewport drawn anew after start-up is watched in place of the old one.
                if (observer) {
                    observer.disconnect();
                    if (next) observer.observe(next);
                }
            },
        },
    };
}
