import { useLayoutEffect } from "preact/hooks";
import type { ShellController } from "../controller";
import type { ShellState } from "../types";
import { ControllerContext, useController, useShellState } from "./context";
import { MainPane } from "./MainPane";
import { ConfirmationDialog, DiscardDialog } from "./Overlays";
import { Sidebar } from "./Sidebar";

// What only the service list's rows draw; they follow it themselves (Sidebar's ServiceList). A
// page whose title changes without a new count then redraws its row alone, not the whole page.
const DRAWN_BY_ROWS: ReadonlySet<keyof ShellState> = new Set(["titles", "activity"]);

function Shell() {
    const controller = useController();
    const state = useShellState(DRAWN_BY_ROWS);
    const version = controller.version;

    // After every commit: the controller waits on this before it measures the viewport.
    useLayoutEffect(() => controller.rendered(version));

    useLayoutEffect(() => {
        controller.attachView();
        void controller.start();
        return () => {
            controller.detachView();
            controller.dispose();
        };
    }, [controller]);

    return (
        <main class={state.colorScheme === "dark" ? "app-shell dark" : "app-shell"}>
            <Sidebar state={state} />
            <MainPane state={state} />
            {state.confirmation && <ConfirmationDialog question={state.confirmation} config={state.config} />}
            {state.discardQuestion && <DiscardDialog question={state.discardQuestion} />}
        </main>
    );
}

// The whole page for one controller, which every component below reaches through context.
export function App({ controller }: { controller: ShellController }) {
    return (
        <ControllerContext.Provider value={controller}>
            <Shell />
        </ControllerContext.Provider>
    );
}
