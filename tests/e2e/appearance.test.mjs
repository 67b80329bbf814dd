// Light and dark from the desktop: the settings portal's colour-scheme preference reaches the
// shell page and every service page (prefers-color-scheme) while they run, and the user's choice
// in the inspector wins over it.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { APPEARANCE, COLOR_SCHEME, startFakePortal } from "./portal.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { openService, waitForShell } from "./shell.mjs";

describe("light and dark", () => {
    const profile = makeProfile("appearance");
    let portal;
    let server;
    let app;

    // What the service page was told last, and how many times it was told.
    const reports = (dark) => server.find("/report", { kind: "scheme", sid: "alpha", dark: String(dark) }).length;
    const lastReport = () => server.find("/report", { kind: "scheme", sid: "alpha" }).at(-1)?.query.dark;
    const shellLook = () => app.driver.executeScript(() => ({
        dark: document.querySelector(".app-shell").classList.contains("dark"),
        toolbar: getComputedStyle(document.querySelector(".toolbar")).backgroundColor,
    }));
    const choose = (value) => app.driver.executeScript((value) => {
        const select = [...document.querySelectorAll(".inspector label")].find((l) => l.textContent.startsWith("Colours"))
            .querySelector("select");
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
    }, value);

    before(async () => {
        portal = await startFakePortal({ [APPEARANCE]: { "color-scheme": COLOR_SCHEME.light } });
        server = await startTestServer();
        profile.writeConfig(testConfig([{ id: "alpha", name: "Alpha", url: server.url("/scheme?sid=alpha") }]));
        app = await startApp(profile);
        await waitForShell(app.driver);
        await openService(app.driver, "Alpha");
        await waitFor("the service page to say it is light", () => lastReport() === "false");
    });
    after(async () => {
        await app?.stop();
        await server?.close();
        await portal?.stop();
    });

    test("a desktop that turns dark turns the service page and the shell page dark without a restart", async () => {
        assert.equal((await shellLook()).dark, false);
        const light = (await shellLook()).toolbar;

        await portal.setColorScheme("dark");
        await waitFor("the service page to hear of the dark look", () => lastReport() === "true");
        await waitFor("the shell page to turn dark", async () => (await shellLook()).dark);
        assert.notEqual((await shellLook()).toolbar, light, "the toolbar is drawn dark");
        // The page lived on: it loaded once and was told of the change.
        assert.equal(server.find("/scheme", { sid: "alpha" }).length, 1);
    });

    test("the user's choice wins over the desktop's, and saved", async () => {
        const darkBefore = reports(true);
        await choose("light");
        await waitFor("the service page to be told light", () => lastReport() === "false");
        await waitFor("the shell page to turn light", async () => !(await shellLook()).dark);
        const saved = JSON.parse(readFileSync(path.join(profile.configDir, "preferences.json"), "utf8"));
        assert.equal(saved.colorScheme, "light");

        // The desktop goes light and dark again: the choice holds.
        await portal.setColorScheme("light");
        await portal.setColorScheme("dark");
        // Back to the desktop's: dark, as the desktop said while the choice held.
        await choose("system");
        await waitFor("the service page to follow the desktop again", () => lastReport() === "true");
        assert.equal(reports(true), darkBefore + 1, "no dark look reached the page while the choice held");
        assert.equal((await shellLook()).dark, true);
    });
});
