// Downloads from a service page land in the user's download folder (XDG) under a safe name: no
// folder part, no leading dot, and never over an existing file ("name (1).ext"). Nothing is
// written outside that folder, no partial file is left, and the shell page lists each one.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { invoke, openService, waitForShell } from "./shell.mjs";

const NAMES = ["../../etc/passwd", ".hidden", "report.txt", "report.txt"];
// More than the list keeps.
const MANY = Array.from({ length: 22 }, (_, i) => `many-${i}.txt`);

describe("downloads", () => {
    const profile = makeProfile("downloads");
    const folder = path.join(profile.dirs.home, "Fetched");
    let server;
    let app;

    before(async () => {
        server = await startTestServer();
        // The download folder as the desktop names it, not the ~/Downloads fallback.
        writeFileSync(path.join(profile.dirs.config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
        mkdirSync(folder);
        const query = NAMES.map((n) => `name=${encodeURIComponent(n)}`).join("&");
        const many = MANY.map((n) => `name=${encodeURIComponent(n)}`).join("&");
        profile.writeConfig(testConfig([
            { id: "files", name: "Files", url: server.url(`/downloads?${query}`) },
            { id: "many", name: "Many", url: server.url(`/downloads?${many}`) },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    const listed = () =>
        app.driver.executeScript(() =>
            [...document.querySelectorAll(".download")].map((d) => ({
                name: d.querySelector(".download-name")?.textContent,
                state: d.querySelector(".download-state")?.textContent,
                actions: [...d.querySelectorAll(".download-actions button")].map((b) => b.textContent),
            })),
        );

    test("unsafe and repeated names become safe, distinct names inside the folder", async () => {
        await openService(app.driver, "Files");
        await server.waitForRequest("the downloads to start", "/report", { kind: "downloads-started" });
        const expected = ["hidden", "passwd", "report (1).txt", "report.txt"];
        await waitFor("the four files in the download folder", () =>
            JSON.stringify(readdirSync(folder).sort()) === JSON.stringify(expected), { timeout: 20000 })
            .catch((error) => {
                const home = readdirSync(profile.dirs.home, { recursive: true });
                throw new Error(`${error.message}; requests ${JSON.stringify(server.find("/file").map((r) => r.query))}, home ${JSON.stringify(home)}`);
            });

        // Each file holds what its request served, so nothing was mixed up or cut short.
        const served = (index) => `file ${index} ${NAMES[index]}\n`;
        assert.equal(readFileSync(path.join(folder, "passwd"), "utf8"), served(0));
        assert.equal(readFileSync(path.join(folder, "hidden"), "utf8"), served(1));
        const reports = [readFileSync(path.join(folder, "report.txt"), "utf8"), readFileSync(path.join(folder, "report (1).txt"), "utf8")];
        assert.deepEqual(reports.sort(), [served(2), served(3)].sort());

        // Nothing outside the folder, and no partial file left in it.
        assert.equal(existsSync(path.join(profile.dirs.home, ".hidden")), false);
        assert.equal(existsSync(path.join(profile.root, "etc")), false);
        assert.equal(existsSync(path.join(profile.dirs.home, "etc")), false);
        assert.equal(existsSync(path.join(profile.dirs.home, "Downloads")), false);

        const rows = await waitFor("the shell page to list four finished downloads", async () => {
            const seen = await listed();
            return seen.length === 4 && seen.every((d) => d.state === "Done") && seen;
        });
        assert.deepEqual(rows.map((d) => d.name).sort(), expected);
        for (const row of rows)
            assert.deepEqual(row.actions, ["Open", "Show in folder"]);
    });

    // After the test above: its four and these 22 make 26 finished downloads.
    test("the list keeps the last 20 that finished, and the hub lets the older ones go", async () => {
        await openService(app.driver, "Many");
        const rows = await waitFor("the shell page to list 20 finished downloads of 26", async () => {
            const files = readdirSync(folder);
            const seen = await listed();
            return files.length === 26 && seen.length === 20 && seen.every((d) => d.state === "Done") && seen;
        }, { timeout: 30000 });
        // With the files gone from the folder, the hub answers for a download it still keeps that
        // the file has gone, and for one it let go that it has none; nothing is opened either way.
        for (const name of readdirSync(folder)) rmSync(path.join(folder, name));
        const kept = [];
        const dropped = [];
        for (let download = 1; download <= 26; download++) {
            const answer = await invoke(app.driver, "show_download", { download });
            assert.equal(answer.ok, false);
            const gone = /^failed to show the download in its folder: '(.*)' is no longer in the download folder$/.exec(answer.message);
            if (gone) kept.push(gone[1]);
            else {
                assert.equal(answer.message, `failed to show the download in its folder: no finished download ${download}`);
                dropped.push(download);
            }
        }
        assert.equal(dropped.length, 6);
        assert.deepEqual(kept.sort(), rows.map((d) => d.name).sort());
    });
});
