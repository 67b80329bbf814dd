import { createContext } from "preact";
import { useContext, useLayoutEffect, useReducer, useRef } from "preact/hooks";
import type { ShellController } from "../controller";
import type { ShellState } from "../types";

// The page's controller, provided once by the App to every component below it.
export const ControllerContext = createContext<ShellController | null>(null);

export function useController(): ShellController {
    const controller = useContext(ControllerContext);
    if (!controller) throw new Error("a view of the shell page is drawn outside its App");
    return controller;
}

// Redraws the calling component on every state change of the controller. Preact batches the
// redraws of one task, so a burst of changes draws once. A change of nothing but the keys in
// `drawnBelow` is left to the components below that draw those keys and follow them on their
// own: the component is not drawn again for it, and the change counts as drawn unless a redraw
// is on its way anyway (which then draws it).
export function useShellState(drawnBelow?: ReadonlySet<keyof ShellState>): ShellState {
    const controller = useController();
    const [, redraw] = useReducer((n: number) => n + 1, 0);
    const drawnVersion = controller.version;
    const redrawing = useRef(false);
    useLayoutEffect(() => {
        redrawing.current = false;
    });
    useLayoutEffect(() => {
        const unsubscribe = controller.subscribe((changed) => {
            if (drawnBelow && changed && [...changed].every((key) => drawnBelow.has(key))) {
                if (!redrawing.current) controller.rendered(controller.version);
                return;
            }
            redrawing.current = true;
            redraw(undefined as never);
        });
        // A change between the first draw and the subscription would otherwise be missed.
        if (controller.version !== drawnVersion) redraw(undefined as never);
        return unsubscribe;
    }, [controller]);
    return controller.state;
}
