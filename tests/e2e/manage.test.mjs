// Tidying what the user keeps, through the shell page of the real program: removing a service with
// its login data, editing, reordering and moving services, removing a workspace, importing and
// exporting the configuration through the desktop's file chooser, adding from the catalogue, the
// mended park of a service that was never opened, and ten removals of live services that leave no
// folder behind. The tests run in order on one profile. Most steps are driven with the keyboard
// alone, which is part of what they show.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { APP_ID, makeProfile, testConfig } from "../support/profile.mjs";
import { COOKIE_NAME, startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { invoke, openService, sidebar, viewport, waitForShell, waitForStatus } from "./shell.mjs";

const run = promisify(execFile);

const WORKSPACES = [
    { id: "main", name: "Main", color: "#2f6fed" },
    { id: "other", name: "Other", color: "#168b64" },
];

describe("managing services and workspaces", () => {
    const profile = makeProfile("manage");
    let server;
    let app;

    const loads = (sid, from = 0) => server.requests.slice(from).filter((r) => r.path === "/svc" && r.query.sid === sid);
    const stored = () => JSON.parse(profile.readConfigText());
    const storedService = (id) => stored().services.find((s) => s.id === id);
    // The stored services of a workspace by sortOrder, as "id:order".
    const storedOrder = (workspaceId) =>
        stored().services.filter((s) => s.workspaceId === workspaceId).sort((a, b) => a.sortOrder - b.sortOrder)
            .map((s) => `${s.id}:${s.sortOrder}`);
    const driver = () => app.driver;
    const focused = () => driver().switchTo().activeElement();
    // Sends keys to whatever has focus, as a person at the keyboard does.
    const press = async (...keys) => (await focused()).sendKeys(...keys);
    const focus = (selector) => driver().executeScript((s) => document.querySelector(s).focus(), selector);
    const focusedName = () => driver().executeScript(() => {
        const e = document.activeElement;
        return e?.getAttribute("aria-label") || e?.labels?.[0]?.textContent?.trim() || e?.textContent?.trim() || "";
    });
    const dialogTitle = () => driver().executeScript(() => document.querySelector("dialog.confirm-dialog h3")?.textContent ?? null);
    const banner = async () => (await sidebar(driver())).banner;
    const names = async () => (await sidebar(driver())).services.map((s) => s.name);
    const inspectorField = (label) => driver().executeScript(
        (label) => [...document.querySelectorAll(".inspector label")].find((l) => l.firstChild?.textContent?.trim() === label)
            ?.querySelector("input, select") ?? null,
        label,
    );
    // Selects the whole text of the focused field, so that typing replaces it.
    const selectAll = () => driver().executeScript(() => document.activeElement.select());
    // Replaces a text field's content by keyboard and leaves it with Tab, which commits it.
    const retype = async (label, text) => {
        const field = await inspectorField(label);
        assert.ok(field, `no inspector field ${label}`);
        await driver().executeScript((e) => e.focus(), field);
        await selectAll();
        await press(text, Key.TAB);
    };

    // Answers the desktop's file chooser as a person would: focuses its window, opens the
    // location entry (Ctrl+L) where the dialog has one, types the path and presses Enter.
    async function answerChooser(title, file, { save = false } = {}) {
        const { stdout } = await waitFor(`the "${title}" dialog`, async () => {
            try {
                return await run("xdotool", ["search", "--onlyvisible", "--name", title]);
            } catch {
                return false;
            }
        });
        const id = stdout.trim().split("\n")[0];
        await run("xdotool", ["windowfocus", "--sync", id]);
        if (save)
            await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
        else
            await run("xdotool", ["key", "--clearmodifiers", "ctrl+l"]);
        await run("xdotool", ["type", "--delay", "15", file]);
        // Enter may first be taken by the entry's completion list (open mode); then a second
        // one answers. No key is sent once the dialog is gone.
        const visible = async () => {
            try {
                await run("xdotool", ["search", "--onlyvisible", "--name", title]);
                return true;
            } catch {
                return false;
            }
        };
        for (let tries = 0; tries < 3 && (await visible()); tries++) {
            await run("xdotool", ["key", "Return"]);
            await waitFor(`the "${title}" dialog to close`, async () => !(await visible()), { timeout: 2000 }).catch(() => {});
        }
        assert.equal(await visible(), false, `the "${title}" dialog is still open`);
    }

    before(async () => {
        server = await startTestServer();
        profile.writeConfig(testConfig([
            { id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha") },
            { id: "beta", name: "Beta", url: server.url("/svc?sid=beta") },
            { id: "gamma", name: "Gamma", url: server.url("/svc?sid=gamma") },
            { id: "delta", name: "Delta", url: server.url("/svc?sid=delta"), workspaceId: "other" },
        ], { workspaces: WORKSPACES }));
        app = await startApp(profile);
        await waitForShell(driver());
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    test("a service that was never opened stays cold when the next one opens", async () => {
        assert.equal((await sidebar(driver())).services.find((s) => s.name === "Alpha").status, "Cold");
        await openService(driver(), "Beta");
        // The host had no webview to park (the park ends before Beta's open): the page says so,
        // and counts it cold.
        const view = await sidebar(driver());
        assert.equal(view.services.find((s) => s.name === "Alpha").status, "Cold");
        assert.match(view.brand, /^0 warm \/ /);
    });

    test("removing an opened service deletes its entry, its data folder and its stored record", async () => {
        const from = server.requests.length;
        await openService(driver(), "Alpha");
        await waitFor("Alpha's page to load", () => loads("alpha", from).length);
        await waitFor("Alpha's cookie database", () => existsSync(path.join(profile.serviceDir("alpha"), "cookies.sqlite")));

        // Keyboard only: the entry's menu (Shift+F10), down to "Remove…", Enter.
        await focus('.service-list [data-service-id="alpha"]');
        await press(Key.chord(Key.SHIFT, Key.F10));
        assert.equal(await focusedName(), "Move to Other");
        await press(Key.ARROW_DOWN);
        assert.equal(await focusedName(), "Remove Alpha");
        await press(Key.ENTER);
        assert.equal(await dialogTitle(), "Remove Alpha?");
        const text = await driver().executeScript(() => document.querySelector("dialog.confirm-dialog p").textContent);
        assert.match(text, /login data on this computer .* is deleted too/);
        // The safe answer has focus; Escape cancels and nothing changes.
        assert.equal(await focusedName(), "Cancel");
        await press(Key.ESCAPE);
        assert.equal(await dialogTitle(), null);
        assert.ok(storedService("alpha"));

        await focus('.service-list [data-service-id="alpha"]');
        await press(Key.chord(Key.SHIFT, Key.F10));
        await press(Key.ARROW_DOWN, Key.ENTER);
        await press(Key.TAB); // from "Cancel" round to "Remove"
        assert.equal(await focusedName(), "Remove");
        await press(Key.ENTER);

        await waitFor("Alpha to leave the list", async () => !(await names()).includes("Alpha"));
        // The folder goes, and what the engine's processes write back as they end is deleted
        // again (checked at length by the last test of this file).
        await waitFor("Alpha's data folder to go", () => !existsSync(profile.serviceDir("alpha")));
        await waitFor("the stored file to drop Alpha", () => !storedService("alpha"));
        assert.deepEqual(storedOrder("main"), ["beta:0", "gamma:1"]);
        // The next service of the workspace opened in its place.
        await waitForStatus(driver(), "Beta", "Active");
        assert.equal(await banner(), "");
    });

    test("a new service with the removed one's id starts without its cookie", async () => {
        const from = server.requests.length;
        const name = await driver().findElement({ css: 'input[aria-label="Service name"]' });
        await name.sendKeys("Alpha");
        const url = await driver().findElement({ css: 'input[aria-label="Service URL"]' });
        await url.sendKeys(server.url("/svc?sid=alpha"), Key.ENTER);
        await waitForStatus(driver(), "Alpha", "Active");
        const [load] = await waitFor("the new Alpha's page to load", () => loads("alpha", from).length && loads("alpha", from));
        assert.equal(load.cookies[COOKIE_NAME], undefined);
        assert.equal(storedService("alpha").url, server.url("/svc?sid=alpha"));
    });

    test("rename and address edits are stored; a refused address shows why and keeps the old one", async () => {
        await openService(driver(), "Gamma");
        await retype("Name", "Gamma Renamed");
        await waitFor("the new name to be stored", () => storedService("gamma").name === "Gamma Renamed");

        const before = storedService("gamma").url;
        await retype("Address", "ftp://files.example/");
        await waitFor("the refusal in the banner", async () => (await banner()) === "Service URL must use http or https");
        assert.equal(storedService("gamma").url, before);

        // A live service loads its new address.
        const from = server.requests.length;
        await retype("Address", server.url("/svc?sid=gamma2"));
        await waitFor("the new address to load", () => loads("gamma2", from).length);
        assert.equal(storedService("gamma").url, server.url("/svc?sid=gamma2"));
    });

    test("reorder by keyboard and by dragging, and move to another workspace", async () => {
        assert.deepEqual(storedOrder("main"), ["beta:0", "gamma:1", "alpha:2"]);
        await focus('.service-list [data-service-id="alpha"]');
        await press(Key.chord(Key.ALT, Key.ARROW_UP));
        await waitFor("Alpha to move up", async () => storedOrder("main").join() === "beta:0,alpha:1,gamma:2");
        // The entry keeps focus, so a second press moves it on.
        await press(Key.chord(Key.ALT, Key.ARROW_UP));
        await waitFor("Alpha to be first", async () => storedOrder("main").join() === "alpha:0,beta:1,gamma:2");
        assert.deepEqual(await names(), ["Alpha", "Beta", "Gamma Renamed"]);

        // A drag of Gamma onto the upper half of Alpha's entry, as the engine delivers it.
        await driver().executeScript(() => {
            const from = document.querySelector('.service-list [data-service-id="gamma"]');
            const onto = document.querySelector('.service-list [data-service-id="alpha"]');
            const data = new DataTransfer();
            const rect = onto.getBoundingClientRect();
            const at = { bubbles: true, cancelable: true, dataTransfer: data, clientX: rect.left + 5, clientY: rect.top + 2 };
            from.dispatchEvent(new DragEvent("dragstart", at));
            onto.dispatchEvent(new DragEvent("dragover", at));
            onto.dispatchEvent(new DragEvent("drop", at));
            from.dispatchEvent(new DragEvent("dragend", at));
        });
        await waitFor("Gamma to be first", async () => storedOrder("main").join() === "gamma:0,alpha:1,beta:2");

        // Move Beta to the other workspace through its menu; it lands last there.
        await focus('.service-list [data-service-id="beta"]');
        await press(Key.chord(Key.SHIFT, Key.F10));
        assert.equal(await focusedName(), "Move to Other");
        await press(Key.ENTER);
        await waitFor("Beta to be stored in Other", () => storedService("beta").workspaceId === "other");
        assert.deepEqual(storedOrder("other"), ["delta:0", "beta:1"]);
        assert.deepEqual(storedOrder("main"), ["gamma:0", "alpha:1"]);
    });

    test("the edits survive a restart", async () => {
        await app.stop();
        app = await startApp(profile, { name: "restarted" });
        await waitForShell(driver());
        const view = await sidebar(driver());
        assert.deepEqual(view.services.map((s) => s.name), ["Gamma Renamed", "Alpha"]);
        assert.equal(storedService("gamma").url, server.url("/svc?sid=gamma2"));
        assert.deepEqual(storedOrder("other"), ["delta:0", "beta:1"]);
    });

    test("removing a workspace with services, moving them into another", async () => {
        await focus('.workspace-tabs [data-workspace-id="other"]');
        await press(Key.chord(Key.SHIFT, Key.F10));
        assert.equal(await focusedName(), "Rename workspace Other");
        await press(Key.ARROW_DOWN);
        assert.equal(await focusedName(), "Remove workspace Other");
        await press(Key.ENTER);
        assert.equal(await dialogTitle(), "Remove workspace Other?");
        // Cancel has focus; Shift+Tab goes back through the choices to "Move and remove".
        await press(Key.chord(Key.SHIFT, Key.TAB));
        await press(Key.chord(Key.SHIFT, Key.TAB));
        assert.equal(await focusedName(), "Move and remove");
        await press(Key.ENTER);
        await waitFor("Other to be gone from the file", () => stored().workspaces.length === 1);
        assert.deepEqual(storedOrder("main"), ["gamma:0", "alpha:1", "delta:2", "beta:3"]);
        assert.deepEqual((await sidebar(driver())).workspaces.map((w) => w.name), ["Main"]);
    });

    test("renaming a workspace with the keyboard", async () => {
        await focus('.workspace-tabs [data-workspace-id="main"]');
        await press(Key.F2);
        assert.equal(await focusedName(), "New name for workspace Main");
        await selectAll();
        await press("Desk", Key.ENTER);
        await waitFor("the new name to be stored", () => stored().workspaces[0].name === "Desk");
    });

    test("an import with a syntax error shows line and column and changes nothing; a good one replaces", async () => {
        const bad = path.join(profile.root, "broken.json");
        writeFileSync(bad, '{\n  "version": 1,\n  "workspaces": [,]\n}');
        const before = readFileSync(profile.configFile);
        await focus('.inspector button[aria-label="Import a configuration from a file"]');
        await press(Key.ENTER);
        await answerChooser("Import configuration", bad);
        await waitFor("the reader's message", async () => /at line 3 column \d+/.test(await banner()));
        assert.match(await banner(), /^failed to parse config: /);
        assert.equal(await dialogTitle(), null);
        assert.deepEqual(readFileSync(profile.configFile), before);

        const good = path.join(profile.root, "good.json");
        const replacement = testConfig([
            { id: "gamma", name: "Gamma Again", url: server.url("/svc?sid=gamma") },
            { id: "epsilon", name: "Epsilon", url: server.url("/svc?sid=epsilon") },
        ], { workspaces: [{ id: "home", name: "Home", color: "#b55a30" }] });
        writeFileSync(good, JSON.stringify(replacement, null, 2));
        await focus('.inspector button[aria-label="Import a configuration from a file"]');
        await press(Key.ENTER);
        await answerChooser("Import configuration", good);
        await waitFor("the confirmation", async () => (await dialogTitle()) === "Replace the configuration?");
        assert.deepEqual(readFileSync(profile.configFile), before);
        await press(Key.TAB); // from "Cancel" round to "Replace"
        assert.equal(await focusedName(), "Replace");
        await press(Key.ENTER);
        await waitFor("the file to hold the import", () => stored().workspaces[0]?.id === "home");
        assert.deepEqual(stored().services.map((s) => s.id), ["gamma", "epsilon"]);
        assert.deepEqual(await names(), ["Gamma Again", "Epsilon"]);
        // Beta, gone with the import, keeps its data folder until it is removed.
        assert.ok(existsSync(profile.serviceDir("beta")));
    });

    test("export writes the configuration where the user chose", async () => {
        const target = path.join(profile.root, "exported.json");
        await focus('.inspector button[aria-label="Export the configuration to a file"]');
        await press(Key.ENTER);
        await answerChooser("Export configuration", target, { save: true });
        await waitFor("the exported file", () => existsSync(target));
        assert.equal(readFileSync(target, "utf8"), profile.readConfigText());
        assert.equal(await banner(), "");
    });

    test("the catalogue fills the form and adds a service with its address and colour", async () => {
        const before = server.requests.length;
        const name = await driver().findElement({ css: 'input[aria-label="Service name"]' });
        await name.sendKeys("Trel");
        await press(Key.TAB);
        assert.equal(await focusedName(), "Fill in Trello from the catalogue");
        await press(Key.ENTER);
        const url = await driver().findElement({ css: 'input[aria-label="Service URL"]' });
        assert.equal(await url.getAttribute("value"), "https://trello.com/");
        await url.sendKeys(Key.ENTER);
        await waitFor("Trello to be stored", () => storedService("trello"));
        assert.deepEqual(
            (({ url, color, iconText }) => ({ url, color, iconText }))(storedService("trello")),
            { url: "https://trello.com/", color: "#0c66e4", iconText: "TR" },
        );
        // Added from the catalogue, it waits on its launch panel: nothing is loaded from outside.
        assert.equal((await sidebar(driver())).services.find((s) => s.name === "Trello").status, "Cold");
        assert.equal(server.requests.length, before);
    });

    test("every control can be reached with the keyboard and has an accessible name", async () => {
        // Open every kind of overlay once so that its controls are in the document.
        const unnamed = await driver().executeScript(() => {
            const named = (e) =>
                (e.getAttribute("aria-label") || "").trim() ||
                [...(e.labels ?? [])].map((l) => l.textContent.trim()).join("") ||
                e.textContent.trim();
            return [...document.querySelectorAll("button, input, select")]
                .filter((e) => !named(e) || e.tabIndex < 0)
                .map((e) => e.outerHTML.slice(0, 120));
        });
        assert.deepEqual(unnamed, []);
        await focus('.service-list [data-service-id="gamma"]');
        await press(Key.chord(Key.SHIFT, Key.F10));
        const menu = await driver().executeScript(() =>
            [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].map((e) => e.getAttribute("aria-label") || e.textContent));
        assert.ok(menu.length > 0 && menu.every(Boolean));
        await press(Key.ESCAPE);
        assert.equal(await driver().executeScript(() => document.querySelector('[role="menu"]')), null);
        assert.equal(await driver().executeScript(() => document.activeElement.dataset.serviceId), "gamma");
    });

    // Last, as it leaves a webview the page does not know over the viewport. The host command that
    // "Remove" sends, ten times over, each on a live service whose page keeps site data (so the
    // engine's storage process holds an origin for it when the webview goes), then the same id
    // added and opened again at once, as a user may do.
    test("ten removals of live services leave no folder behind; a service added again keeps its new data", async () => {
        const ids = Array.from({ length: 10 }, (_, i) => `gone-${i}`);
        const cacheDir = (id) => path.join(profile.dirs.cache, APP_ID, "services", id);
        const markers = () => readdirSync(profile.webviewRoot).filter((name) => name.endsWith(".removed"));
        const box = await viewport(driver());
        const bounds = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
        // Every other page keeps site data; the rest only take a cookie, which is where the
        // storage process used to write its record back most often.
        const open = async (id, stores) => {
            const page = stores ? `/stores?sid=${id}` : `/svc?sid=${id}`;
            const shown = await invoke(driver(), "show_service", { launch: { id, name: id, url: server.url(page), bounds } });
            assert.equal(shown.ok, true, shown.message);
        };
        for (const [index, id] of ids.entries()) {
            const from = server.requests.length;
            await open(id, index % 2 === 0);
            const loaded = (r) => (r.path === "/report" && r.query.kind === "stored" && r.query.sid === id) || (r.path === "/svc" && r.query.sid === id);
            await waitFor(`${id}'s page`, () => server.requests.slice(from).some(loaded));
            await waitFor(`${id}'s cookie database`, () => existsSync(path.join(profile.serviceDir(id), "cookies.sqlite")));
            const removed = await invoke(driver(), "remove_service_data", { id });
            assert.equal(removed.ok, true, removed.message);
        }
        const again = server.requests.length;
        await open("gone-9", true);
        await waitFor("the new gone-9's site data", () => server.requests.slice(again).some((r) => r.path === "/report" && r.query.kind === "stored"));

        // Bounded: the host's last deletions come some seconds after the last removal.
        const left = () => ids.slice(0, 9).flatMap((id) => [profile.serviceDir(id), cacheDir(id)]).filter((dir) => existsSync(dir));
        try {
            await waitFor("the removed services' folders to go for good", () => markers().length === 0 && left().length === 0, { timeout: 30000 });
        } catch (error) {
            assert.deepEqual({ left: left(), markers: markers() }, { left: [], markers: [] }, error.message);
        }
        assert.ok(readdirSync(profile.serviceDir("gone-9")).length > 0, "the new gone-9 lost its data folder");
    });
});
