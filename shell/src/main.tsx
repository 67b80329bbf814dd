import { render } from "preact";
import { ShellController } from "./controller";
import { OPEN_DRAW_DELAY_MS } from "./store/store";
import "./styles.css";
import { App } from "./view/App";

// Start-up's host calls go out before the page is first drawn, and the page is drawn once they
// are answered (or after a moment, for a slow host), with the configuration in it.
const controller = new ShellController({ viewToCome: true });
void controller.start();
const moment = new Promise<void>((resolve) => setTimeout(resolve, OPEN_DRAW_DELAY_MS));
void Promise.race([controller.whenLoaded(), moment]).then(() => render(<App controller={controller} />, document.body));
