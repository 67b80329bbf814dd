// When a web process ends under a page. A service's page killed with SIGKILL shows its name, what
// happened and a Reload in its pane, and Reload brings it back with its login. The shell page's own
// process killed: the page is back within seconds with the same configuration, and the service
// webviews, which have processes of their own, were not loaded again. A page that grows past its
// service's memory cap is stopped and shown hibernated with the cap, and the rest goes on working.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { APP_ID, makeProfile, testConfig } from "../support/profile.mjs";
import { describeTree, processTree } from "../support/proc.mjs";
import { COOKIE_NAME, startTestServer } from "../support/server.mjs";
import { startWatcher } from "../support/desktop.mjs";
import { staysFalse, waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { openService, waitForShell, waitForStatus } from "./shell.mjs";

// The engine's web processes (their names are cut to 15 characters).
const webProcesses = (pid) => processTree(pid).filter((p) => p.comm.startsWith("WebKitWebProc")).map((p) => p.pid);

describe("recovery", () => {
    const profile = makeProfile("recovery");
    let server;
    let watcher; // the badge signals: what the shell page sends from outside the driver's reach
    let app;
    let shellProcesses;

    // Opens a service and answers the web process that came with it.
    async function openWithProcess(name) {
        const before = new Set(webProcesses(app.pid));
        await openService(app.driver, name);
        return waitFor(`the web process of ${name}`, () => {
            const added = webProcesses(app.pid).filter((pid) => !before.has(pid));
            return added.length === 1 && added[0];
        });
    }

    const pane = () =>
        app.driver.executeScript(() => ({
            stopped: document.querySelector(".stopped-panel")?.textContent ?? null,
            stop: document.querySelector(".launch-panel .stop-notice")?.textContent ?? null,
            notice: document.querySelector(".notice-banner")?.textContent ?? null,
            error: document.querySelector(".error-banner")?.textContent ?? null,
        }));

    before(async () => {
        server = await startTestServer();
        watcher = await startWatcher();
        profile.writeConfig(testConfig([
            { id: "crash", name: "Crashy", url: server.url("/svc?sid=crash") },
            { id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha") },
            { id: "beta", name: "Beta", url: server.url("/svc?sid=beta") },
            { id: "hog", name: "Hog", url: server.url("/hog") },
        ]));
        // The cap, as the inspector stores it beside the configuration.
        mkdirSync(path.join(profile.dirs.config, APP_ID), { recursive: true });
        writeFileSync(path.join(profile.dirs.config, APP_ID, "preferences.json"), JSON.stringify({
            version: 1,
            doNotDisturb: false,
            services: [{ id: "hog", permissions: [], muted: false, zoom: 1, userAgent: "", memoryLimitMiB: 300 }],
        }));
        app = await startApp(profile);
        await waitForShell(app.driver);
        shellProcesses = await waitFor("the shell page's web process", () => {
            const found = webProcesses(app.pid);
            return found.length > 0 && found;
        });
    });
    after(async () => {
        await app?.stop();
        await watcher?.stop();
        await server?.close();
    });

    test("a killed service page shows the notice and Reload brings it back logged in", async () => {
        const pid = await openWithProcess("Crashy");
        const first = await server.waitForRequest("the service page", "/svc", { sid: "crash" });
        assert.equal(first.cookies[COOKIE_NAME], undefined);
        await waitFor("the page's cookie to be kept", () => server.find("/svc", { sid: "crash" }).length >= 1);

        process.kill(pid, "SIGKILL");
        const shown = await waitFor("the pane to say the page crashed", async () => {
            const p = await pane();
            return p.stopped?.includes("The page of Crashy crashed") && p;
        }, { timeout: 10000 });
        assert.match(shown.stopped, /Crashy/);
        await waitForStatus(app.driver, "Crashy", "Error");

        const requests = server.find("/svc", { sid: "crash" }).length;
        await app.driver.executeScript(() => document.querySelector(".stopped-panel button").click());
        await waitForStatus(app.driver, "Crashy", "Active");
        const again = await waitFor("the page to load again", () => server.find("/svc", { sid: "crash" })[requests]);
        assert.equal(again.cookies[COOKIE_NAME], "crash");
        assert.equal((await pane()).stopped, null);
    });

    test("a page past its memory cap is stopped, shown with the cap, and the rest keeps working", async () => {
        await openService(app.driver, "Hog");
        await server.waitForRequest("the hog to start", "/report", { kind: "hog-started" });
        const shown = await waitFor("the pane to say the page was stopped", async () => {
            const p = await pane();
            return p.stop && p;
        }, { timeout: 90000 });
        assert.equal(shown.stop, "Stopped at 300 MiB");
        await waitForStatus(app.driver, "Hog", "Cold");

        const requests = server.find("/svc", { sid: "alpha" }).length;
        await openService(app.driver, "Alpha");
        assert.equal(server.find("/svc", { sid: "alpha" }).length, requests);
    });
    // Last: the WebDriver session ends with the page's process (the driver drops a session whose page
    // crashed), so from here on the program is watched from outside. That the page came back and ran
    // its start-up shows in the badge it sends again; that it took the services up without loading
    // them again, in the test server's log and the services' processes.
    test("a killed shell page comes back, takes the live services up again and reloads none", async () => {
        await openService(app.driver, "Alpha");
        await openService(app.driver, "Beta");
        await waitFor("both service pages", () =>
            server.find("/svc", { sid: "alpha" }).length > 0 && server.find("/svc", { sid: "beta" }).length > 0);
        const config = profile.readConfigText();
        const loads = server.requests.filter((r) => r.path === "/svc").length;
        const services = webProcesses(app.pid).filter((pid) => !shellProcesses.includes(pid));
        const badges = watcher.badges().length;

        assert.equal(shellProcesses.length, 1, describeTree(processTree(app.pid)));
        process.kill(shellProcesses[0], "SIGKILL");
        await waitFor("a new shell page process", () =>
            webProcesses(app.pid).some((pid) => !services.includes(pid) && !shellProcesses.includes(pid)), { timeout: 15000 });
        await watcher.waitForBadge("the page to run its start-up again", () => true, badges, { timeout: 15000 });

        // The services' processes lived on and asked for nothing again; the file is as it was.
        assert.ok(await staysFalse(() => server.requests.filter((r) => r.path === "/svc").length > loads,
            { window: 3000 }), "a service page was loaded again");
        assert.ok(services.every((pid) => webProcesses(app.pid).includes(pid)));
        assert.equal(profile.readConfigText(), config);
    });
});
