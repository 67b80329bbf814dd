import { useLayoutEffect, useReducer } from "preact/hooks";
import type { ShellController } from "../controller";
import type { ShellState } from "../types";

// Redraws the calling component on every state change of the controller. Preact batches the
// redraws of one task, so a burst of changes draws once.
export function useShellState(controller: ShellController): ShellState {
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
