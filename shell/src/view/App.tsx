import { useLayoutEffect } from "preact/hooks";
import type { ShellController } from "../controller";
import { MainPane } from "./MainPane";
import { Sidebar } from "./Sidebar";
import { useShellState } from "./useShellState";

export function App({ controller }: { controller: ShellController }) {
    const state = useShellState(controller);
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
        <main class="app-shell">
            <Sidebar controller={controller} state={state} />
            <MainPane controller={controller} state={state} />
        </main>
    );
}
