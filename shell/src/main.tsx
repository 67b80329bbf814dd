import { render } from "preact";
import { ShellController } from "./controller";
import { chooseLanguage } from "./i18n";
import { OPEN_DRAW_DELAY_MS } from "./store/store";
import "./styles.css";
import { App } from "./view/App";

// The language the host chose for the hub's texts, from the page's document; the root element
// then names the catalogue's own language.
document.documentElement.lang = chooseLanguage(document.documentElement.lang);

// Start-up's host calls go out before the page is first drawn, and the page is drawn once they
// are answered (or after a moment, for a slow host), with the configuration in it.
const controller = new ShellController({ viewToCome: true });
void controller.start();
const moment = new Promise<void>((resolve) => setTimeout(resolve, OPEN_DRAW_DELAY_MS));
void Promise.race([controller.whenLoaded(), moment]).then(() => render(<App controller={controller} />, document.body));
