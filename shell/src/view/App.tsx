import { useLayoutEffect } from "preact/hooks";
import type { ShellController } from "../controller";
import type { StateChange } from "../store/store";
import { ControllerContext, useController, useShellState } from "./context";
import { MainPane } from "./MainPane";
import { ConfirmationDialog, DiscardDialog } from "./Overlays";
import { Sidebar } from "./Sidebar";

// What only a few components draw, each following it on its own: the titles and activity marks
// (the service list's rows), and the unread counts (the rows, the workspace tabs' totals and the
// inspector's count field). A page whose title or count changes then redraws those, not the
// whole page.
const DRAWN_BELOW: ReadonlySet<StateChange> = new Set<StateChange>(["titles", "activity", "counts"]);

function Shell() {
    const controller = useController();
    const state = useShellState(DRAWN_BELOW);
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
