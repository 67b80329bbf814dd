import { createContext } from "preact";
import { useContext, useLayoutEffect, useReducer } from "preact/hooks";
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
// redraws of one task, so a burst of changes draws once.
export function useShellState(): ShellState {
    const controller = useController();
    const [, redraw] = useReducer((n: number) => n + 1, 0);
    const drawnVersion = controller.version;
    useLayoutEffect(() => {
        const unsubscribe = controller.subscribe(redraw as () => void);
        // A change between the first draw and the subscription would otherwise be missed.
        if (controller.version !== drawnVersion) redraw(undefined as never);
        return unsubscribe;
    }, [controller]);
    return controller.state;
}
