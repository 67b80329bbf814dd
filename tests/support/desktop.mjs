// The desktop around the program, as the end-to-end tests see it: the tray item and its menu and the
// badge signal on the session bus, the top-level X11 windows, and screenshots of the screen. The
// D-Bus and X11 work is done by the small e2e-probe program (tests/support/e2e_probe.c), whose path
// the test command passes in CORVANE_E2E_PROBE.
//
// The display is Xvfb, or a headless weston when CORVANE_E2E_DISPLAY is "wayland"
// (tests/support/with-desktop.sh). On Wayland no client can read or close another's windows: the
// window reading and close requests are X11 only, and a test finds the program's window on the
// screen through a mark it draws in the shell page (pageOnScreen).

import { execFile, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, renameSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { waitFor } from "./wait.mjs";

const run = promisify(execFile);

export const onWayland = process.env.CORVANE_E2E_DISPLAY === "wayland";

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

// Whether process `pid` is connected to the Wayland compositor's socket (WAYLAND_DISPLAY): a socket
// of the process whose peer is a socket bound to that path. ss (iproute2) reads the peers.
export async function isWaylandClient(pid) {
    const display = process.env.WAYLAND_DISPLAY;
    if (!display)
        return false;
    const socketPath = path.isAbsolute(display) ? display : path.join(process.env.XDG_RUNTIME_DIR ?? "", display);
    const { stdout } = await run("ss", ["-x", "-a", "-n", "-p"], { maxBuffer: 16 << 20 });
    // Columns: Netid State Recv-Q Send-Q Local-address Local-inode Peer-address Peer-inode [Process]
    const rows = stdout.split("\n").slice(1).map((line) => line.trim().split(/\s+/)).filter((f) => f.length >= 8);
    const compositorEnds = new Set(rows.filter((f) => f[4] === socketPath).map((f) => f[5]));
    return rows.some((f) => compositorEnds.has(f[7]) && f.slice(8).join(" ").includes(`pid=${pid},`));
}

// weston's own screenshot client saves the whole output under a name of its choosing in its
// working folder.
async function westonScreenshot(file) {
    const dir = mkdtempSync(path.join(os.tmpdir(), "corvane-shot-"));
    try {
        await run("weston-screenshooter", [], { cwd: dir });
        const [shot] = readdirSync(dir).filter((name) => name.endsWith(".png"));
        if (!shot)
            throw new Error("weston-screenshooter saved no screenshot");
        renameSync(path.join(dir, shot), file);
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

// Takes a screenshot of the whole screen: saves it as PNG at `file` and returns its pixels as
// tightly packed 8-bit RGB, read back from that same file.
export async function screenshot(file) {
    if (onWayland)
        await westonScreenshot(file);
    else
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

// Where the shell page's top left corner is on the screen, in screen pixels, or null when the page
// is not on the screen: a small square of a colour nothing else uses is drawn over the page's
// corner for one screenshot and looked for in it.
const MARK = [0x01, 0xfe, 0x03];
const MARK_SIZE = 6;
export async function pageOnScreen(driver, file) {
    await driver.executeScript((size, color) => {
        const mark = document.createElement("div");
        mark.id = "e2e-screen-mark";
        mark.style.cssText = `position:fixed;left:0;top:0;width:${size}px;height:${size}px;background:#${color};` +
            "z-index:2147483647;pointer-events:none";
        document.body.append(mark);
        // Resolves once the mark has been painted, or soon when the page is not drawn at all (a
        // hidden window has no frames).
        return new Promise((resolve) => {
            requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
            setTimeout(resolve, 500);
        });
    }, MARK_SIZE, hex(MARK));
    try {
        const shot = await screenshot(file);
        const isMark = (x, y) => {
            const p = shot.pixel(x, y);
            return p[0] === MARK[0] && p[1] === MARK[1] && p[2] === MARK[2];
        };
        for (let y = 0; y + MARK_SIZE <= shot.height; y++) {
            for (let x = 0; x + MARK_SIZE <= shot.width; x++) {
                if (isMark(x, y) && isMark(x + MARK_SIZE - 1, y + MARK_SIZE - 1))
                    return { x, y, shot };
            }
        }
        return null;
    } finally {
        await driver.executeScript(() => document.getElementById("e2e-screen-mark")?.remove());
    }
}

export const hex = ([r, g, b]) => [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
