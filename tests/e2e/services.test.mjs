// Service webviews: opening one puts a webview over exactly the viewport and gives it its own data
// directory; services on one origin keep separate cookies; a cookie survives hibernation and a
// restart of the program. The tests of this file run in order on one profile.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { hex, onWayland, pageOnScreen, screenshot, windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { COOKIE_NAME, startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { clickToolbar, openService, sidebar, viewport, waitForShell, waitForStatus } from "./shell.mjs";

const SOLID = [0xff, 0x00, 0xff];

const artifacts = process.env.CORVANE_E2E_ARTIFACTS || "";

describe("service webviews", () => {
    const profile = makeProfile("services");
    let server;
    let app;

    // The requests that a service's page load made, from index `from` on.
    const loads = (sid, from = 0) => server.requests.slice(from).filter((r) => r.path === "/svc" && r.query.sid === sid);

    before(async () => {
        server = await startTestServer();
        profile.writeConfig(testConfig([
            { id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha") },
            { id: "beta", name: "Beta", url: server.url("/svc?sid=beta") },
            { id: "solid", name: "Solid", url: server.url(`/solid?color=${hex(SOLID)}`) },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    test("opening a service creates its data directory with persistent cookie storage, and loads its page", async () => {
        assert.ok(!existsSync(profile.serviceDir("alpha")));
        await openService(app.driver, "Alpha");
        const [load] = await waitFor("Alpha's page to load", () => loads("alpha").length && loads("alpha"));
        assert.equal(load.cookies[COOKIE_NAME], undefined, "a new service starts without cookies");
        await waitFor("alpha's cookie database", () => existsSync(path.join(profile.serviceDir("alpha"), "cookies.sqlite")));

        const storage = await app.driver.executeScript(() => {
            const terms = [...document.querySelectorAll(".inspector dt")];
            return terms.find((dt) => dt.textContent.trim() === "Storage")?.nextElementSibling.textContent;
        });
        assert.equal(storage, profile.serviceDir("alpha"));
    });

    test("the service webview covers exactly the viewport", async () => {
        await openService(app.driver, "Solid");
        const vp = await viewport(app.driver);
        const file = path.join(artifacts || profile.root, "service-over-viewport.png");
        let origin;
        if (onWayland) {
            // No Wayland client reads another's window: the page's corner is found on the screen.
            origin = await waitFor("the shell page on the screen", () => pageOnScreen(app.driver, file));
        } else {
            const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
            assert.ok(win, "the main window is mapped");
            // The shell page fills the window's content area, so the page's coordinates are the window's.
            assert.deepEqual([vp.innerWidth * vp.scale, vp.innerHeight * vp.scale], [win.width, win.height]);
            origin = win;
        }
        const rect = {
            x: origin.x + Math.round(vp.x * vp.scale),
            y: origin.y + Math.round(vp.y * vp.scale),
            width: Math.round(vp.width * vp.scale),
            height: Math.round(vp.height * vp.scale),
        };
        const isSolid = (p) => p[0] === SOLID[0] && p[1] === SOLID[1] && p[2] === SOLID[2];
        // The page may still be painting: wait until its centre shows the colour, then judge one shot.
        const shot = await waitFor("the solid page to be painted", async () => {
            const s = await screenshot(file);
            return isSolid(s.pixel(rect.x + (rect.width >> 1), rect.y + (rect.height >> 1))) && s;
        });
        let inside = 0;
        let firstWrong = null;
        for (let y = rect.y; y < rect.y + rect.height; y++) {
            for (let x = rect.x; x < rect.x + rect.width; x++) {
                if (isSolid(shot.pixel(x, y)))
                    inside++;
                else
                    firstWrong ??= `${x},${y} is #${hex(shot.pixel(x, y))}`;
            }
        }
        assert.equal(inside, rect.width * rect.height, `every viewport pixel has the colour (first wrong: ${firstWrong}; ${file})`);
        // The ring of pixels just outside the viewport belongs to the shell: none has the colour.
        const ring = [];
        for (let x = rect.x - 1; x <= rect.x + rect.width; x++)
            ring.push([x, rect.y - 1], [x, rect.y + rect.height]);
        for (let y = rect.y; y < rect.y + rect.height; y++)
            ring.push([rect.x - 1, y], [rect.x + rect.width, y]);
        const spilled = ring.filter(([x, y]) => isSolid(shot.pixel(x, y)));
        assert.deepEqual(spilled.slice(0, 5), [], `the service spills out of the viewport (${file})`);
    });

    test("two services on the same origin keep separate cookies", async () => {
        await openService(app.driver, "Beta");
        const [load] = await waitFor("Beta's page to load", () => loads("beta").length && loads("beta"));
        assert.equal(load.cookies[COOKIE_NAME], undefined, "Beta does not see Alpha's cookie");
        assert.ok(existsSync(profile.serviceDir("beta")));
        assert.notEqual(profile.serviceDir("beta"), profile.serviceDir("alpha"));
    });

    test("a cookie survives hibernation and reopening", async () => {
        await openService(app.driver, "Alpha");
        await clickToolbar(app.driver, "Hibernate");
        await waitForStatus(app.driver, "Alpha", "Cold");
        const from = server.requests.length;
        await openService(app.driver, "Alpha");
        // A new page load shows the webview was made anew (a warm show does not reload).
        const [load] = await waitFor("Alpha's page to load again", () => loads("alpha", from).length && loads("alpha", from));
        assert.equal(load.cookies[COOKIE_NAME], "alpha");
    });

    test("cookies survive a restart of the program", async () => {
        await app.stop();
        app = await startApp(profile, { name: "restarted" });
        await waitForShell(app.driver);
        const from = server.requests.length;
        await openService(app.driver, "Beta");
        await openService(app.driver, "Alpha");
        const [beta] = await waitFor("Beta's page to load", () => loads("beta", from).length && loads("beta", from));
        const [alpha] = await waitFor("Alpha's page to load", () => loads("alpha", from).length && loads("alpha", from));
        assert.deepEqual([alpha.cookies[COOKIE_NAME], beta.cookies[COOKIE_NAME]], ["alpha", "beta"]);
        assert.equal((await sidebar(app.driver)).banner, "");
    });
});
