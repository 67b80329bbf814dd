// The fake desktop portal (fake_portal.py) on the test's private session bus, driven line by line:
// each command resolves once the portal has carried it out (and emitted its signal). A program
// started with GTK_USE_PORTAL=1 after the portal owns its name takes GIO's memory monitor from it;
// any program reads the desktop's settings (its light or dark preference) from it.

import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { withTimeout } from "../support/wait.mjs";

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "fake_portal.py");

// GIO's low-memory warning levels.
export const LOW_MEMORY = { low: 50, medium: 100, critical: 255 };

// The desktop's appearance settings, and the portal's values of its color-scheme.
export const APPEARANCE = "org.freedesktop.appearance";
export const COLOR_SCHEME = { none: 0, dark: 1, light: 2 };

// Starts the portal, with settings that hold from the start ({ [namespace]: { [key]: number } });
// resolves once it owns its bus name.
export async function startFakePortal(settings = {}) {
    const args = [];
    for (const [namespace, keys] of Object.entries(settings)) {
        for (const [key, value] of Object.entries(keys))
            args.push("--setting", namespace, key, String(value));
    }
    // Started by its own interpreter line (/usr/bin/python3), which has the GObject bindings.
    const child = spawn(script, args, { stdio: ["pipe", "pipe", "inherit"] });
    const lines = createInterface({ input: child.stdout });
    const waiting = [];
    lines.on("line", (line) => waiting.shift()?.(line));
    const next = () => withTimeout(new Promise((resolve) => waiting.push(resolve)), 10000, "the fake portal to answer");
    const exited = new Promise((resolve) => child.once("exit", resolve));

    const first = await Promise.race([next(), exited.then((code) => `exited with ${code}`)]);
    if (first !== "ready")
        throw new Error(`the fake portal did not start: ${first}`);

    async function command(text) {
        const answer = next();
        child.stdin.write(`${text}\n`);
        const line = await answer;
        if (line !== "ok")
            throw new Error(`fake portal: ${line}`);
    }
    return {
        lowMemory: (level) => command(`low-memory ${level}`),
        setting: (namespace, key, value) => command(`setting ${namespace} ${key} ${value}`),
        setColorScheme: (name) => command(`setting ${APPEARANCE} color-scheme ${COLOR_SCHEME[name]}`),
        async stop() {
            child.stdin.end();
            await withTimeout(exited, 5000, "the fake portal to end").catch(() => child.kill("SIGKILL"));
        },
    };
}
