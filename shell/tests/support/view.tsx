import { render } from "@testing-library/preact";
import { App } from "../../src/view/App";
import type { AppConfig } from "../../src/types";
import { settle } from "./fakeBridge";
import { controller, makeShell, type ShellOptions } from "./shell";

// Draws the page against the fake host holding `config` (or none: browser preview) and waits
// for start-up; answers the drawn container.
export async function mountShell(config?: AppConfig, options: ShellOptions = {}): Promise<Element> {
    makeShell(config, { observer: false, ...options });
    const view = render(<App controller={controller} />);
    await controller.start();
    await settle();
    return view.container;
}
