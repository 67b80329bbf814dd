import { render } from "preact";
import { ShellController } from "./controller";
import "./styles.css";
import { App } from "./view/App";

render(<App controller={new ShellController()} />, document.body);
