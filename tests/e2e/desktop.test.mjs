// The program on the desktop: the badge signal carries the unread total; the tray item's menu, read
// and clicked over D-Bus, shows, hides and quits; closing the window only hides it; a second start
// brings the first forward; starting at login writes and removes the autostart entry. The tests of
// this file run in order on one running program, and the last starts it hidden, as at login.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
    clickMenuItem, menuLayout, onWayland, pageOnScreen, requestClose, startWatcher, trayItemProps, windowsNamed,
} from "../support/desktop.mjs";
import { isAlive } from "../support/proc.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor, withTimeout } from "../support/wait.mjs";
import { startApp, startAppDirect } from "./harness.mjs";
import { clickToolbar, openService, setInspectorNumber, sidebar, waitForShell } from "./shell.mjs";

const DESKTOP_ENTRY = "application://app.corvane.Corvane.desktop";

const mainWindows = async () => (await windowsNamed("Corvane")).filter((w) => w.width >= 900);

const artifacts = process.env.CORVANE_E2E_ARTIFACTS || "";

describe("desktop integration", () => {
    const profile = makeProfile("desktop");
    let server;
    let watcher;
    let app;
    let menu; // { bus, path, items: { "Show Corvane": id, ... } }

    before(async () => {
        server = await startTestServer();
        watcher = await startWatcher();
        profile.writeConfig(testConfig([
            { id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha"), unreadCount: 2 },
            { id: "beta", name: "Beta", url: server.url("/svc?sid=beta"), unreadCount: 3 },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await watcher?.stop();
        await server?.close();
    });

    // On X11 the main window's map state; on Wayland, where no client sees another's windows,
    // whether the shell page is on the screen.
    const waitForMapped = (mapped) =>
        waitFor(`the main window to be ${mapped ? "shown" : "hidden"}`, async () => {
            if (onWayland)
                return Boolean(await pageOnScreen(app.driver, path.join(artifacts || profile.root, "desktop-window.png"))) === mapped;
            const windows = await mainWindows();
            return windows.length === 1 && windows[0].mapped === mapped;
        });

    const badge = (what, count, from) =>
        watcher.waitForBadge(what, (b) => b.uri === DESKTOP_ENTRY && b.props.count === count, from);

    test("the badge signal carries the unread total, and no count when it is 0", async () => {
        const first = await badge("the start-up badge of 2 + 3", 5, 0);
        assert.deepEqual(first.props, { count: 5, "count-visible": true });

        await openService(app.driver, "Alpha");
        let from = watcher.badges().length;
        await setInspectorNumber(app.driver, "Unread", 1500);
        assert.deepEqual((await badge("the badge after Alpha's unread became 1500", 1503, from)).props,
            { count: 1503, "count-visible": true });

        await setInspectorNumber(app.driver, "Unread", 0);
        await openService(app.driver, "Beta");
        from = watcher.badges().length;
        await setInspectorNumber(app.driver, "Unread", 0);
        const cleared = await watcher.waitForBadge("the badge to be cleared",
            (b) => b.uri === DESKTOP_ENTRY && b.props["count-visible"] === false, from);
        assert.equal(cleared.props["count-visible"], false);
    });

    test("the tray item registers with the watcher, with the title and menu of the program", async () => {
        const item = await watcher.waitForItem();
        const props = await trayItemProps(item);
        assert.equal(props.Title, "Corvane", "the tray's title (its tooltip)");
        assert.equal(typeof props.Menu, "string", JSON.stringify(props));
        const layout = await menuLayout(item.bus, props.Menu);
        const entries = layout.root.children.filter((c) => c.props.visible !== false && c.props.type !== "separator");
        assert.deepEqual(entries.map((c) => c.props.label), ["Show Corvane", "Hide", "Do Not Disturb", "Quit"]);
        assert.ok(entries.every((c) => c.props.enabled !== false), "every item is enabled");
        assert.deepEqual(entries[3].props.shortcut, [["Control", "q"]], "Quit carries Ctrl+Q");
        menu = { bus: item.bus, path: props.Menu, items: Object.fromEntries(entries.map((c) => [c.props.label, c.id])) };
    });

    let loadsBeforeClose;

    test("closing the window hides it; the program and its page keep running", async () => {
        // Beta was opened last: its page has loaded before the window goes.
        await server.waitForRequest("Beta's page to load", "/svc", { sid: "beta" });
        loadsBeforeClose = server.find("/svc").length;
        await app.driver.executeScript(() => {
            window.__e2eMarker = "before close";
        });
        await waitForMapped(true);
        if (onWayland) {
            // The compositor sends a close request, and no test client can ask it to: the window
            // goes through the tray's Hide instead, and the rest holds as after a close.
            await clickMenuItem(menu.bus, menu.path, menu.items.Hide);
        } else {
            const [win] = await mainWindows();
            await requestClose(win.id);
        }
        await waitForMapped(false);
        assert.ok(isAlive(app.pid), "the program still runs");
        // The page runs on while hidden: it still answers, with its state and the open service.
        assert.equal(await app.driver.executeScript(() => window.__e2eMarker), "before close");
        assert.equal((await sidebar(app.driver)).services.find((s) => s.name === "Beta").status, "Active");
    });

    test("the tray's Show Corvane shows it again, with the same page; Hide hides it", async () => {
        await clickMenuItem(menu.bus, menu.path, menu.items["Show Corvane"]);
        await waitForMapped(true);
        assert.equal(await app.driver.executeScript(() => window.__e2eMarker), "before close", "the page was not reloaded");
        assert.equal(server.find("/svc").length, loadsBeforeClose, "no service page was loaded again");
        await clickMenuItem(menu.bus, menu.path, menu.items.Hide);
        await waitForMapped(false);
        // Hiding a hidden window changes nothing.
        await clickMenuItem(menu.bus, menu.path, menu.items.Hide);
        await waitForMapped(false);
        assert.ok(isAlive(app.pid));
    });

    test("a second start brings the running program forward and ends", async () => {
        const second = startAppDirect(profile, { name: "second" });
        try {
            const status = await withTimeout(second.exit, 20000, "the second start to end");
            assert.equal(status, 0, "the second start exits with status 0");
            await waitForMapped(true);
            if (!onWayland)
                assert.equal((await mainWindows()).length, 1, "no second main window");
            assert.ok(isAlive(app.pid), "the first program still runs");
            assert.equal(await app.driver.executeScript(() => window.__e2eMarker), "before close");
        } finally {
            await second.stop();
        }
    });

    test("the page's Tray button hides the window to the tray", async () => {
        await waitForMapped(true);
        await clickToolbar(app.driver, "Tray");
        await waitForMapped(false);
        await clickMenuItem(menu.bus, menu.path, menu.items["Show Corvane"]);
        await waitForMapped(true);
        assert.equal((await sidebar(app.driver)).banner, "");
    });

    test("Start Corvane when I log in writes the autostart entry and takes it away", async () => {
        const entry = path.join(profile.dirs.config, "autostart", "app.corvane.Corvane.desktop");
        const box = () => app.driver.executeScript(() =>
            [...document.querySelectorAll(".inspector label")].find((l) => l.textContent.trim() === "Start Corvane when I log in")
                ?.querySelector("input") ?? null);
        assert.equal(await (await box()).isSelected(), false);
        await (await box()).click();
        await waitFor("the autostart entry", () => existsSync(entry));
        assert.match(readFileSync(entry, "utf8"), /^Exec=corvane --hidden$/m);
        await waitFor("the box to show it on", async () => (await box()).isSelected());
        await (await box()).click();
        await waitFor("the autostart entry to go", () => !existsSync(entry));
    });

    test("the tray's Quit ends the program with status 0", async () => {
        await clickMenuItem(menu.bus, menu.path, menu.items.Quit);
        assert.equal(await app.waitForExit({ timeout: 15000 }), 0);
    });

    test("a hidden start puts only the tray icon up; the tray shows the window", async () => {
        const registered = watcher.items().length;
        const hidden = startAppDirect(profile, { args: ["--hidden"], name: "hidden" });
        // A program started without the driver cannot draw the mark that finds its window on a
        // Wayland screenshot, and no client can read another's windows there: on Wayland this test
        // checks the tray and the starts' ends, not the window.
        const noWindowShown = async () => (await mainWindows()).every((w) => !w.mapped);
        try {
            const item = await waitFor("the hidden start's tray item", () => watcher.items()[registered], { timeout: 20000 });
            if (!onWayland) assert.ok(await noWindowShown(), "no window is shown");
            // Another hidden start leaves it down and ends.
            const again = startAppDirect(profile, { args: ["--hidden"], name: "hidden-again" });
            assert.equal(await withTimeout(again.exit, 20000, "the second hidden start to end"), 0);
            await again.stop();
            if (!onWayland) assert.ok(await noWindowShown(), "still no window shown");
            const props = await trayItemProps(item);
            const layout = await menuLayout(item.bus, props.Menu);
            const byLabel = (label) => layout.root.children.find((c) => c.props.label === label).id;
            await clickMenuItem(item.bus, props.Menu, byLabel("Show Corvane"));
            if (!onWayland) {
                const windows = await waitFor("the hidden start's window shown", async () => {
                    const shown = (await mainWindows()).filter((w) => w.mapped);
                    return shown.length === 1 && shown;
                });
                assert.equal(windows.length, 1);
            }
            await clickMenuItem(item.bus, props.Menu, byLabel("Quit"));
            assert.equal(await withTimeout(hidden.exit, 15000, "the hidden start to quit"), 0);
        } finally {
            await hidden.stop();
        }
    });
});
