// Service pages behave like browser tabs: with a service's page focused by a real click, the hub's
// keys (a service by its number, the next workspace) still work and a key the hub does not use
// reaches the page; a page that a key or a click starts has the keyboard at once; Ctrl+F opens the
// hub's find bar, which counts a word on the page and gives the keyboard back as it closes; the
// inspector put away gives the service its room; zoom is kept per service through hibernation and a
// restart; a link's context menu opens it in the browser.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { clickToolbar, openService, serviceStatus, sidebar, viewport, waitForShell, waitForStatus } from "./shell.mjs";

const run = promisify(execFile);

describe("service pages as browser tabs", () => {
    const profile = makeProfile("browser-keys");
    const browser = profile.registerBrowser();
    let server;
    let app;

    const workspaces = [
        { id: "main", name: "Main", color: "#2f6fed" },
        { id: "other", name: "Other", color: "#168b64" },
    ];

    // A real mouse press (X11 input, as a person's) at a point of the viewport, where the active
    // service's webview lies; the keyboard then belongs to that page.
    async function clickService(at = { x: 0.5, y: 0.5 }, button = "1") {
        const vp = await viewport(app.driver);
        const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
        const x = win.x + Math.round((vp.x + vp.width * at.x) * vp.scale);
        const y = win.y + Math.round((vp.y + vp.height * at.y) * vp.scale);
        await run("xdotool", ["mousemove", String(x), String(y), "click", button]);
    }

    const key = (...names) => run("xdotool", ["key", "--delay", "80", ...names]);

    async function focusPage(id) {
        const before = server.find("/report", { kind: "clicked", id }).length;
        await clickService();
        await waitFor(`the click to reach page ${id}`, () => server.find("/report", { kind: "clicked", id }).length > before);
    }

    const preferencesFile = path.join(profile.configDir, "preferences.json");
    const widths = (id) => server.find("/report", { kind: "width", id }).map((r) => Number(r.query.w));
    const readyCount = (id) => server.find("/report", { kind: "ready", id }).length;

    // The main workspace in front again (the first test leaves the other one there).
    async function mainWorkspace() {
        const tab = await app.driver.executeScript(() =>
            [...document.querySelectorAll(".workspace-tabs button")].find((b) => b.textContent.trim() === "Main"));
        await tab.click();
        await waitFor("the main workspace", async () =>
            (await sidebar(app.driver)).workspaces.find((w) => w.active)?.name === "Main");
    }

    before(async () => {
        server = await startTestServer();
        profile.writeConfig(testConfig([
            { id: "keys-one", name: "Keys One", url: server.url("/keys?id=one") },
            { id: "keys-two", name: "Keys Two", url: server.url("/keys?id=two") },
            { id: "elsewhere", name: "Elsewhere", url: server.url("/svc?sid=elsewhere"), workspaceId: "other" },
            { id: "linked", name: "Linked", url: server.url(`/popup?id=menu&to=${encodeURIComponent(server.url("/landed?id=menu"))}`) },
        ], { workspaces }));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    test("the hub's keys work with a service's page focused, and other keys reach the page", async () => {
        await openService(app.driver, "Keys One");
        await server.waitForRequest("page one to load", "/report", { kind: "ready", id: "one" });
        await focusPage("one");

        await key("ctrl+k");
        await server.waitForRequest("Ctrl+K to reach the page", "/report", { kind: "key", id: "one", key: "k", ctrl: "true" });

        await key("ctrl+2");
        await waitForStatus(app.driver, "Keys Two", "Active");
        await server.waitForRequest("page two to load", "/report", { kind: "ready", id: "two" });
        // The hub took the press: the page never saw it.
        assert.deepEqual(server.find("/report", { kind: "key", id: "one", key: "2" }), []);

        await focusPage("two");
        await key("ctrl+bracketright");
        await waitFor("the other workspace to be active", async () =>
            (await sidebar(app.driver)).workspaces.find((w) => w.active)?.name === "Other");
        await waitForStatus(app.driver, "Elsewhere", "Active");
        assert.deepEqual(server.find("/report", { kind: "key", id: "two", key: "]" }), []);
    });

    // A key press that reached page `id`, in the element `target`, after `from` such reports.
    const keyReached = (what, id, key, target, from) => waitFor(what, () =>
        server.find("/report", { kind: "key", id, key }).slice(from).find((r) => !target || r.query.target === target));
    const keysOf = (id, key) => server.find("/report", { kind: "key", id, key }).length;

    test("a page started by a key or a click has the keyboard at once, and the hub's keys work there", async () => {
        await mainWorkspace();
        await openService(app.driver, "Keys Two");
        await clickToolbar(app.driver, "Hibernate");
        await waitForStatus(app.driver, "Keys Two", "Cold");
        await openService(app.driver, "Keys One");
        await focusPage("one");

        // Ctrl+2 in page one's text box starts the hibernated page two, which takes the typing.
        const twoLoads = readyCount("two");
        await key("ctrl+2");
        await waitForStatus(app.driver, "Keys Two", "Active");
        await waitFor("page two to load again", () => readyCount("two") > twoLoads);
        let from = keysOf("two", "a");
        await key("a");
        await keyReached("a key typed after the open to reach page two", "two", "a", null, from);

        // Ctrl+1 there works at once, and page one's text box has the keyboard again.
        await key("ctrl+1");
        await waitForStatus(app.driver, "Keys One", "Active");
        from = keysOf("one", "b");
        await key("b");
        await keyReached("a key to reach page one's text box", "one", "b", "box", from);

        // A click in the sidebar that starts a hibernated service gives its page the keyboard too.
        await clickToolbar(app.driver, "Hibernate");
        await waitForStatus(app.driver, "Keys One", "Cold");
        const oneLoads = readyCount("one");
        await openService(app.driver, "Keys One");
        await waitFor("page one to load again", () => readyCount("one") > oneLoads);
        from = keysOf("one", "c");
        await key("c");
        await keyReached("a key typed after the click to reach page one", "one", "c", null, from);
        await key("ctrl+2");
        await waitForStatus(app.driver, "Keys Two", "Active");
    });

    test("Ctrl+F finds a word on the page and shows the count, above the page", async () => {
        await mainWorkspace();
        await openService(app.driver, "Keys One");
        await focusPage("one");
        const closed = await viewport(app.driver);
        await key("ctrl+f");
        await waitFor("the find bar", () => app.driver.executeScript(() =>
            document.activeElement?.getAttribute("aria-label") === "Find in page"));
        // The service's webview gives the bar its room: the viewport it lies over starts lower.
        const open = await viewport(app.driver);
        assert.ok(open.y > closed.y && open.height < closed.height, JSON.stringify({ closed, open }));

        // Typed by X11 input: the keyboard is now the shell page's, not the service page's.
        const keysBefore = server.find("/report", { kind: "key", id: "one" }).length;
        await run("xdotool", ["type", "--delay", "60", "needle"]);
        const count = await waitFor("the match count", async () => {
            const text = await app.driver.executeScript(() => document.querySelector(".find-count")?.textContent);
            return text === "3 matches" && text;
        });
        assert.equal(count, "3 matches");
        assert.equal(server.find("/report", { kind: "key", id: "one" }).length, keysBefore);

        await key("Return", "shift+Return");
        await key("Escape");
        await waitFor("the find bar to close", () => app.driver.executeScript(() => !document.querySelector(".find-bar")));
        const after = await viewport(app.driver);
        assert.equal(after.y, closed.y);

        // The text box that had the keyboard before Ctrl+F has it again, caret and all: typing goes
        // into it, not to the match the search selected.
        await key("z");
        await waitFor("a letter typed after the find bar closed to land in the text box", () =>
            server.find("/report", { kind: "typed", id: "one" }).some((r) => r.query.value.includes("z")));
    });

    test("the inspector put away gives the service its room, by the toolbar and by F9 in the page", async () => {
        await mainWorkspace();
        await openService(app.driver, "Keys One");
        const narrow = await viewport(app.driver);
        const before = widths("one").at(-1);
        await clickToolbar(app.driver, "Inspector");
        const wide = await waitFor("the viewport to take the inspector's room", async () => {
            const now = await viewport(app.driver);
            return now.width > narrow.width + 200 && now;
        });
        assert.equal(wide.x, narrow.x);
        await waitFor("the service's page to widen with it", () => Math.abs(widths("one").at(-1) - wide.width) <= 2);
        await waitFor("the choice in preferences.json", () =>
            JSON.parse(readFileSync(preferencesFile, "utf8")).inspectorHidden === true);

        // F9 in the service's page is the hub's: the inspector is back and the page narrows again.
        await focusPage("one");
        await key("F9");
        await waitFor("the page back at its width", () => Math.abs(widths("one").at(-1) - before) <= 2);
        assert.equal((await viewport(app.driver)).width, narrow.width);
        assert.deepEqual(server.find("/report", { kind: "key", id: "one", key: "F9" }), []);
        await waitFor("the choice in preferences.json", () =>
            JSON.parse(readFileSync(preferencesFile, "utf8")).inspectorHidden === false);
    });

    test("zoom is kept per service through hibernation and a restart", async () => {
        await mainWorkspace();
        await openService(app.driver, "Keys One");
        await focusPage("one");
        const plain = widths("one").at(-1);
        await key("ctrl+equal");
        await key("ctrl+equal");
        // 125%: the page is laid out on a fifth less width.
        const zoomed = await waitFor("the page to be zoomed", () => {
            const w = widths("one").at(-1);
            return Math.abs(w - plain / 1.25) <= 2 && w;
        });
        await waitFor("the zoom in preferences.json", () => existsSync(preferencesFile) &&
            JSON.parse(readFileSync(preferencesFile, "utf8")).services.find((s) => s.id === "keys-one")?.zoom === 1.25);
        assert.ok(!profile.readConfigText().includes("zoom"), "workspaces.json keeps its own records only");

        // Another service is not zoomed.
        await openService(app.driver, "Keys Two");
        assert.ok(Math.abs(widths("two").at(-1) - plain) <= 2);

        const loadsBefore = readyCount("one");
        await openService(app.driver, "Keys One");
        await clickToolbar(app.driver, "Hibernate");
        // Where a test above typed into page one's text box, the hub asks before dropping the text.
        await waitFor("page one to hibernate, the typed text discarded", async () => {
            await app.driver.executeScript(() => {
                const buttons = [...document.querySelectorAll(".dialog-actions button")];
                buttons.find((b) => b.textContent.trim() === "Discard")?.click();
            });
            return (await serviceStatus(app.driver, "Keys One")) === "Cold";
        });
        await openService(app.driver, "Keys One");
        await waitFor("page one to load again", () => readyCount("one") > loadsBefore);
        await waitFor("the page zoomed again", () => Math.abs(widths("one").at(-1) - zoomed) <= 1);

        await app.stop();
        app = await startApp(profile);
        await waitForShell(app.driver);
        const loadsBeforeRestart = readyCount("one");
        await openService(app.driver, "Keys One");
        await waitFor("page one to load after the restart", () => readyCount("one") > loadsBeforeRestart);
        await waitFor("the page zoomed after the restart", () => Math.abs(widths("one").at(-1) - zoomed) <= 1);

        await focusPage("one");
        await key("ctrl+0");
        await waitFor("the page back at 100%", () => Math.abs(widths("one").at(-1) - plain) <= 1);
    });

    test("a link's context menu opens it in the user's browser", async () => {
        await mainWorkspace();
        await openService(app.driver, "Linked");
        await server.waitForRequest("the link page to load", "/report", { kind: "popup-ready", id: "menu" });
        await clickService({ x: 0.5, y: 0.5 }, "3");
        // The engine's link menu: "Open Link", then this entry in place of a new window's.
        await key("Down", "Down", "Return");
        const opened = await waitFor("the link in the browser's log", () => browser.opened().length && browser.opened());
        assert.deepEqual(opened, [server.url("/landed?id=menu")]);
    });
});
