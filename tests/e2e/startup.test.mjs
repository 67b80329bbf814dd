// Start-up: the first start writes the built-in configuration and the page shows it; a later start
// reads the stored configuration and leaves the file alone; the main window opens centred at its
// fixed size (on Wayland, where the compositor places windows, at its fixed size).

import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { onWayland, pageOnScreen, windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { sidebar, waitForShell } from "./shell.mjs";

// The built-in configuration: the one file the host compiles in and the page bundles, kept in
// the layout the program writes.
const builtInText = readFileSync(new URL("../../config/default_config.json", import.meta.url), "utf8");

// The six addresses are the public web clients of the services; each must be an https address
// with the expected path.
const builtInPaths = {
    "gmail-work": "/",
    "slack-work": "/client",
    "outlook-work": "/mail/",
    "whatsapp-personal": "/",
    "telegram-personal": "/a/",
    "discord-personal": "/app",
};

const configRow = (driver) =>
    driver.executeScript(() => {
        const terms = [...document.querySelectorAll(".inspector dt")];
        const config = terms.find((dt) => dt.textContent.trim() === "Config");
        return config ? config.nextElementSibling.textContent : null;
    });

describe("first start", () => {
    const profile = makeProfile("first-start");
    let app;
    after(() => app?.stop());

    test("writes the built-in configuration in the pretty layout, opens nothing, and the page shows it", async () => {
        assert.ok(!existsSync(profile.configFile));
        app = await startApp(profile);
        await waitForShell(app.driver);

        const text = readFileSync(profile.configFile, "utf8");
        const stored = JSON.parse(text);
        const urls = Object.fromEntries(stored.services.map((s) => [s.id, s.url]));
        for (const [id, pathname] of Object.entries(builtInPaths)) {
            const url = new URL(urls[id]);
            assert.equal(url.protocol, "https:", `${id} is an https address`);
            assert.equal(url.pathname, pathname, `${id} path`);
        }
        // Values, key order and layout at once: the built-in file byte for byte, which is in the
        // written layout (two-space indentation, one element per line, no line feed after the
        // final brace).
        assert.equal(text, builtInText);
        assert.equal(text, JSON.stringify(stored, null, 2));

        const shown = await sidebar(app.driver);
        assert.deepEqual(shown.workspaces, [{ name: "Work", active: true }, { name: "Personal", active: false }]);
        assert.deepEqual(shown.services.map((s) => [s.name, s.status]),
            [["Gmail Work", "Cold"], ["Slack", "Cold"], ["Outlook", "Cold"]]);
        assert.equal(shown.banner, "");
        assert.equal(shown.brand, "0 warm / 6 cold");
        assert.equal(await configRow(app.driver), profile.configFile);

        // Nothing was opened: no service has a data directory (the root itself may exist).
        const opened = existsSync(profile.webviewRoot) ? readdirSync(profile.webviewRoot) : [];
        assert.deepEqual(opened, []);
    });

    test("opens the main window on the screen at 1180 x 760 (centred, on X11)", async () => {
        if (onWayland) {
            // A Wayland compositor places windows itself and shows no client another's: the window
            // is found on the screen through the page, and its size is the page's, which fills it.
            const file = path.join(process.env.CORVANE_E2E_ARTIFACTS || profile.root, "startup-window.png");
            await waitFor("the shell page on the screen", () => pageOnScreen(app.driver, file));
            const size = await app.driver.executeScript(() => [window.innerWidth, window.innerHeight]);
            assert.deepEqual(size, [1180, 760]);
            return;
        }
        const windows = await waitFor("the main window to be mapped", async () => {
            const found = (await windowsNamed("Corvane")).filter((w) => w.mapped);
            return found.length ? found : null;
        });
        assert.equal(windows.length, 1, JSON.stringify(windows));
        const [win] = windows;
        const scale = await app.driver.executeScript(() => window.devicePixelRatio);
        assert.deepEqual([win.width, win.height], [1180 * scale, 760 * scale]);
        // The test screen is 1600 x 1000.
        assert.deepEqual([win.x, win.y], [(1600 - win.width) / 2, (1000 - win.height) / 2]);
    });
});

describe("a later start", () => {
    const profile = makeProfile("later-start");
    let app;
    let server;
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    test("shows the stored configuration and leaves the file as it was", async () => {
        server = await startTestServer();
        const config = testConfig([
            { id: "zeta", name: "Zeta", url: server.url("/svc?sid=zeta"), sortOrder: 2 },
            { id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha"), sortOrder: 0 },
            { id: "mid", name: "Mid", url: server.url("/svc?sid=mid"), sortOrder: 1 },
            { id: "elsewhere", name: "Elsewhere", url: server.url("/svc?sid=x"), workspaceId: "other" },
        ], {
            workspaces: [{ id: "main", name: "Main", color: "#2f6fed" }, { id: "other", name: "Other", color: "#168b64" }],
            activeServiceId: "mid",
        });
        // An unknown key is read past; a load must not rewrite the file to drop it.
        const text = JSON.stringify({ ...config, comment: "kept until the next save" }, null, 2);
        profile.writeConfig(JSON.parse(text));
        const before = readFileSync(profile.configFile);

        app = await startApp(profile);
        await waitForShell(app.driver);
        const shown = await sidebar(app.driver);
        assert.deepEqual(shown.workspaces.map((w) => w.name), ["Main", "Other"]);
        assert.deepEqual(shown.services.map((s) => [s.name, s.status, s.active]),
            [["Alpha", "Cold", false], ["Mid", "Cold", true], ["Zeta", "Cold", false]]);
        assert.equal(shown.banner, "");
        assert.ok(readFileSync(profile.configFile).equals(before), "the file is byte for byte as it was");
        assert.equal(server.requests.length, 0, "no service was opened at start");
    });
});
