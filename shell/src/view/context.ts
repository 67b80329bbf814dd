import { createContext } from "preact";
import { useContext, useLayoutEffect, useReducer, useRef } from "preact/hooks";
import type { ShellController } from "../controller";
import type { StateChange } from "../store/store";
import type { ShellState } from "../types";

// The page's controller, provided once by the App to every component below it.
export const ControllerContext = createContext<ShellController | null>(null);

export function useController(): ShellController {
    const controller = useContext(ControllerContext);
    if (!controller) throw new Error("a view of the shell page is drawn outside its App");
    return controller;
}

// Redraws the calling component on every state change of the controller. Preact batches the
// redraws of one task, so a burst of changes draws once. A change of nothing but what
// `drawnBelow` names is left to the components below that draw it and follow it on their own:
// the component is not drawn again for it, and the change counts as drawn unless a redraw is on
// its way anyway (which then draws it).
export function useShellState(drawnBelow?: ReadonlySet<StateChange>): ShellState {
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

// What `select` reads from the state, kept up to date: the calling component is drawn again
// when a change of the state gives a different value (by `Object.is`), and not for any other
// change. A component that draws one small part of the page follows it so, without the whole
// page being drawn for it.
export function useSelected<T>(select: (state: ShellState) => T): T {
    const controller = useController();
    const [, redraw] = useReducer((n: number) => n + 1, 0);
    const value = select(controller.state);
    // What the latest draw showed, and the latest selector (it may close over the props).
    const drawn = useRef({ value, select });
    drawn.current = { value, select };
    useLayoutEffect(() => {
        const follow = () => {
            if (!Object.is(drawn.current.select(controller.state), drawn.current.value)) redraw(undefined as never);
        };
        const unsubscribe = controller.subscribe(follow);
        // A change between the first draw and the subscription.
        follow();
        return unsubscribe;
    }, [controller]);
    return value;
}

// Runs `run` in the frame after the next one, that is once the engine has drawn what the
// current task changed; answers a function that cancels it.
export function inFrameAfterNext(run: () => void): () => void {
    let frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(run);
    });
    return () => cancelAnimationFrame(frame);
}
