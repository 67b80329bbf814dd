// workspaces.json changed by someone else while the program runs: a valid file shows in the
// page without a restart; a file that cannot be loaded is reported in the banner, and the page
// does not overwrite it until the user chooses to keep the hub's version.

import assert from "node:assert/strict";
import { renameSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { invoke, setInspectorNumber, sidebar, waitForShell } from "./shell.mjs";

const BROKEN = '{\n  "version": 1,\n  "services": [\n';

describe("a configuration file changed by someone else", () => {
    const profile = makeProfile("external-edit");
    let server;
    let app;

    before(async () => {
        server = await startTestServer();
        profile.writeConfig(testConfig([
            { id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha") },
            { id: "beta", name: "Beta", url: server.url("/svc?sid=beta") },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    const names = async () => (await sidebar(app.driver)).services.map((s) => s.name);
    const conflict = () => app.driver.executeScript(() => document.querySelector(".file-conflict")?.textContent ?? null);

    test("a valid edit (a renamed service) shows in the page without a restart", async () => {
        const config = JSON.parse(profile.readConfigText());
        config.services.find((s) => s.id === "beta").name = "Beta renamed";
        // As a sync tool replaces a file: a new file renamed over the old one.
        const temporary = `${profile.configFile}.sync-tmp`;
        writeFileSync(temporary, JSON.stringify(config, null, 2));
        renameSync(temporary, profile.configFile);

        await waitFor("the renamed service in the sidebar", async () => {
            const shown = await names();
            return shown.includes("Beta renamed") && !shown.includes("Beta");
        });
        assert.equal(await conflict(), null);
    });

    test("an invalid edit is reported and not overwritten until the user keeps the hub's version", async () => {
        // As an editor saves in place.
        writeFileSync(profile.configFile, BROKEN);
        const message = await waitFor("the banner with the reader's message", conflict);
        assert.match(message, /failed to parse config: EOF while parsing/);

        // An edit in the page right after: it shows, and the page sends no save. The host answers
        // calls in order, so once a later call is answered an earlier save would have been written.
        await setInspectorNumber(app.driver, "Unread", 7);
        await waitFor("the edit in the sidebar", () =>
            app.driver.executeScript(() => document.querySelector(".service-list button.active")?.textContent.includes("7")));
        assert.equal((await invoke(app.driver, "storage_locations")).ok, true);
        assert.equal(profile.readConfigText(), BROKEN);
        assert.notEqual(await conflict(), null);

        // The user keeps the hub's version: the page's configuration, with its edit, replaces the file.
        const keep = await app.driver.executeScript(() =>
            [...document.querySelectorAll(".file-conflict button")].find((b) => b.textContent === "Keep the hub's version"));
        await keep.click();
        const saved = await waitFor("the hub's version in the file", () => {
            try {
                const config = JSON.parse(profile.readConfigText());
                return config.services ? config : false;
            } catch {
                return false;
            }
        });
        assert.deepEqual(saved.services.map((s) => [s.name, s.unreadCount]), [["Alpha", 7], ["Beta renamed", 0]]);
        await waitFor("the banner to go", async () => (await conflict()) === null);
    });
});
