// The desktop around the program, as the end-to-end tests see it: the tray item and its menu and the
// badge signal on the session bus, the top-level X11 windows, and screenshots of the X screen. The
// D-Bus and X11 work is done by the small e2e-probe program (tests/support/e2e_probe.c), whose path
// the test command passes in CORVANE_E2E_PROBE.

import { execFile, spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { waitFor } from "./wait.mjs";

const run = promisify(execFile);

export function probePath() {
    const probe = process.env.CORVANE_E2E_PROBE;
    if (!probe)
        throw new Error("CORVANE_E2E_PROBE is not set: run the tests through tests/e2e/run.sh or ctest");
    return probe;
}

async function probe(...args) {
    const { stdout } = await run(probePath(), args, { maxBuffer: 16 << 20 });
    return stdout.trim() ? JSON.parse(stdout) : null;
}

// Starts the StatusNotifierWatcher and badge listener; resolves once it owns the watcher name, so a
// program started after it finds a watcher and registers its tray item there.
export async function startWatcher() {
    const child = spawn(probePath(), ["watch"], { stdio: ["pipe", "pipe", "inherit"] });
    const events = [];
    createInterface({ input: child.stdout }).on("line", (line) => {
        try {
            events.push({ ...JSON.parse(line), at: Date.now() });
        } catch {
            events.push({ event: "garbage", line });
        }
    });
    const exited = new Promise((resolve) => child.once("exit", resolve));
    const watcher = {
        events,
        items: () => events.filter((e) => e.event === "item"),
        badges: () => events.filter((e) => e.event === "badge"),
        waitForItem: (options) => waitFor("a tray item to register with the watcher", () => watcher.items()[0], options),
        // The first badge signal after index `from` that passes `match`.
        waitForBadge: (what, match, from = 0, options) =>
            waitFor(what, () => watcher.badges().slice(from).find(match), options),
        async stop() {
            child.stdin.end();
            await exited;
        },
    };
    await waitFor("the StatusNotifierWatcher to own its name", () => events.some((e) => e.event === "ready"), {
        timeout: 10000,
    });
    return watcher;
}

// Starts the stand-in desktop notification service; resolves once it owns its name, so a program
// started after it sends its notifications there. Each Notify is recorded as { id, app, summary, body,
// actions, hints }; click(id) invokes a notification's default action as a click on it would. With
// { bodyMarkup: true } it says that it reads markup in bodies, as most desktops' services do.
export async function startNotificationServer({ bodyMarkup = false } = {}) {
    const args = bodyMarkup ? ["notifications", "body-markup"] : ["notifications"];
    const child = spawn(probePath(), args, { stdio: ["pipe", "pipe", "inherit"] });
    const events = [];
    createInterface({ input: child.stdout }).on("line", (line) => {
        let event;
        try {
            event = JSON.parse(line);
        } catch {
            event = { event: "garbage", line };
        }
        if (event.event === "notify") {
            const [app, , icon, summary, body, actions, hints] = event.call;
            event = { event: "notify", id: event.id, app, icon, summary, body, actions, hints };
        }
        events.push({ ...event, at: Date.now() });
    });
    const exited = new Promise((resolve) => child.once("exit", resolve));
    const server = {
        events,
        notifications: () => events.filter((e) => e.event === "notify"),
        // The first notification after index `from` that passes `match`.
        waitForNotification: (what, match = () => true, from = 0, options) =>
            waitFor(what, () => server.notifications().slice(from).find(match), options),
        click(id) {
            child.stdin.write(`click ${id}\n`);
        },
        async stop() {
            child.stdin.end();
            await exited;
        },
    };
    await waitFor("the stand-in notification service to own its name", () => events.some((e) => e.event === "ready"), {
        timeout: 10000,
    });
    return server;
}

// The tray item's own properties (org.kde.StatusNotifierItem): Id, Title, ToolTip, Menu and so on.
export const trayItemProps = (item) => probe("props", item.bus, item.path, "org.kde.StatusNotifierItem");

// The item's menu as { revision, root: { id, props, children: [...] } }.
export const menuLayout = (bus, menuPath) => probe("menu", bus, menuPath);

export const clickMenuItem = (bus, menuPath, id) => probe("click", bus, menuPath, String(id));

// Top-level windows named `title`: [{ id, mapped, x, y, width, height }], geometry in root coordinates.
export const windowsNamed = (title) => probe("windows", title);

// A real close request (WM_DELETE_WINDOW), as a window manager's close button sends it.
export const requestClose = (windowId) => probe("close", String(windowId));

// Takes a screenshot of the whole X screen: saves it as PNG at `file` and returns its pixels as
// tightly packed 8-bit RGB, read back from that same file.
export async function screenshot(file) {
    await run("import", ["-window", "root", "-depth", "8", `png:${file}`]);
    const { stdout: size } = await run("identify", ["-format", "%w %h", file]);
    const [width, height] = size.trim().split(" ").map(Number);
    const { stdout: rgb } = await run("convert", [file, "-depth", "8", "rgb:-"], {
        encoding: "buffer",
        maxBuffer: width * height * 3 + 1024,
    });
    return {
        width,
        height,
        file,
        pixel(x, y) {
            const at = (y * width + x) * 3;
            return [rgb[at], rgb[at + 1], rgb[at + 2]];
        },
    };
}

export const hex = ([r, g, b]) => [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
