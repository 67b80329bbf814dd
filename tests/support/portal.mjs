// The tests' own desktop portal (tests/e2e/fake_portal.py) on the private session bus: a program
// started with GTK_USE_PORTAL=1 after it takes GIO's memory monitor from it, so a test can raise
// the system's low-memory warning. It runs under the system's Python, which has GObject
// introspection (python3-gi).

import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { waitFor } from "./wait.mjs";

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "e2e", "fake_portal.py");

// GIO's warning levels.
export const LOW_MEMORY = { low: 50, medium: 100, critical: 255 };

// Starts the portal; resolves once it owns its name, so that a program started afterwards finds it.
export async function startFakePortal() {
    const child = spawn("/usr/bin/python3", [script], { stdio: ["pipe", "pipe", "inherit"] });
    const lines = [];
    createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
    const exited = new Promise((resolve) => child.once("exit", resolve));
    await waitFor("the fake portal to own its name", () => {
        if (child.exitCode !== null)
            throw new Error(`the fake portal ended: ${lines.join(" / ")}`);
        return lines.includes("ready");
    }, { timeout: 10000 });
    return {
        // Emits MemoryMonitor.LowMemoryWarning and waits until it is on the bus.
        async lowMemory(level) {
            const from = lines.length;
            child.stdin.write(`low-memory ${level}\n`);
            await waitFor("the low-memory warning to go out",
                () => lines.slice(from).includes(`sent low-memory ${level}`), { timeout: 5000 });
        },
        async stop() {
            child.stdin.end();
            await exited;
        },
    };
}
