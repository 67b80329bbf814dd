import builtIn from "../../config/default_config.json";
import type { AppConfig } from "./types";

// The configuration the page works on before the host has answered, without the bridge, and
// after a failed start-up: config/default_config.json, the file the host writes on a first
// start, bundled into the page. Assigned here so that the type checker holds the file to the
// page's records.
const profile: AppConfig = builtIn;

// A fresh deep copy each call: edits of the working configuration never reach the profile.
export function builtInProfile(): AppConfig {
    return structuredClone(profile);
}
