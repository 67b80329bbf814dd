// What web content can reach: a service page never sees the host's bridge, a cross-origin frame put
// into the shell page never loads (so it can never reach the host), and a service page may navigate
// over http only within its own origin but to any https address, while the frames inside it may
// also hold the documents a page makes itself (blank, srcdoc, data: and blob:).

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer, startTlsServer } from "../support/server.mjs";
import { staysFalse, waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { invoke, openService, sidebar, viewport, waitForShell } from "./shell.mjs";

describe("isolation of web content", () => {
    const profile = makeProfile("isolation");
    let home; // the services' own origin
    let other; // another http origin
    let secure; // an https origin
    let app;
    let handler = ""; // the engine message handler behind the page's bridge, if its source names it

    const mainWindowMapped = async () => (await windowsNamed("Corvane")).some((w) => w.mapped && w.width >= 900);


    // Navigation cases: where the page goes, how, and what must follow.
    const navigations = [
        { id: "same", name: "Same origin", to: () => home.url("/landed?id=same"), how: "location", allowed: true },
        { id: "http-other", name: "Other http", to: () => other.url("/landed?id=http-other"), how: "location", allowed: false },
        { id: "http-link", name: "Other http link", to: () => other.url("/landed?id=http-link"), how: "link", allowed: false },
        { id: "https", name: "Https", to: () => secure.url("/landed?id=https"), how: "location", allowed: true },
        // Documents the engine makes itself, which frames may hold but the page itself may not become.
        { id: "about", name: "About blank", to: () => "about:blank", how: "location", allowed: false },
        { id: "about-link", name: "About blank link", to: () => "about:blank", how: "link", allowed: false },
        { id: "about-open", name: "About blank self", to: () => "about:blank", how: "open", allowed: false },
        { id: "data", name: "Data", to: () => "data:text/html,<p>elsewhere</p>", how: "location", allowed: false },
        { id: "blob", name: "Blob", to: () => "blob:", how: "location", allowed: false },
    ];

    before(async () => {
        [home, other, secure] = await Promise.all([startTestServer(), startTestServer(), startTlsServer()]);
        profile.writeConfig(testConfig([
            { id: "probe", name: "Probe", url: home.url("/bridge-probe?tag=plain") },
            ...navigations.map((n) => ({
                id: `nav-${n.id}`,
                name: n.name,
                url: home.url(`/nav?how=${n.how}&id=${n.id}&to=${encodeURIComponent(n.to())}`),
            })),
            { id: "frames", name: "Frames", url: home.url(`/frames?secure=${encodeURIComponent(secure.url("/frame"))}`) },
            { id: "nav-replace", name: "About blank replace", url: home.url("/nav?how=replace&id=replace&to=about%3Ablank") },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
        // The probes below also try the engine's message handler behind the bridge directly. Handler
        // names cannot be listed, so the name is taken from the bridge's source when it shows it,
        // else from a few likely names, whichever the shell page really has.
        handler = await app.driver.executeScript(() => {
            const handlers = window.webkit && window.webkit.messageHandlers;
            if (!handlers)
                return "";
            const source = String(window.__corvane__ && window.__corvane__.invoke);
            const named = /messageHandlers\.([A-Za-z_$][\w$]*)/.exec(source);
            const candidates = [named && named[1], "corvane", "bridge", "ipc", "host", "invoke"].filter(Boolean);
            return candidates.find((name) => typeof handlers[name] === "object" && handlers[name] !== null) || "";
        });
    });
    after(async () => {
        await app?.stop();
        await Promise.all([home?.close(), other?.close(), secure?.close()]);
    });

    test("the shell page has the bridge", async () => {
        assert.equal(await app.driver.executeScript(() => typeof window.__corvane__), "object");
        const answer = await invoke(app.driver, "storage_locations");
        assert.equal(answer.ok, true, answer.message);
        assert.equal(answer.value.configFile, profile.configFile);
    });

    test("a service page does not see the bridge, nor the handler behind it", async (t) => {
        await openService(app.driver, "Probe");
        const report = await home.waitForRequest("the service page's report", "/report", { kind: "bridge", tag: "plain" });
        assert.equal(report.query.corvane, "undefined");
        if (handler) {
            // Opened through the bridge, as the page would, with the handler's name for the probe.
            const bounds = await viewport(app.driver);
            const answer = await invoke(app.driver, "show_service", { launch: {
                id: "probe-named",
                name: "Probe named",
                url: home.url(`/bridge-probe?tag=named&handler=${encodeURIComponent(handler)}`),
                bounds: { x: Math.round(bounds.x), y: Math.round(bounds.y), width: Math.round(bounds.width), height: Math.round(bounds.height) },
            } });
            assert.equal(answer.ok, true, answer.message);
            const named = await home.waitForRequest("the second probe's report", "/report", { kind: "bridge", tag: "named" });
            assert.deepEqual([named.query.corvane, named.query.handler, named.query.posted], ["undefined", "undefined", "no"]);
        } else {
            t.diagnostic("the bridge's source names no message handler; checked window.__corvane__ only");
        }
        assert.ok(await mainWindowMapped(), "no service page hid the shell");
    });

    test("a cross-origin frame put into the shell page never loads and never reaches the host", async () => {
        const configBefore = readFileSync(profile.configFile);
        const frameUrl = home.url(`/frame-probe?handler=${encodeURIComponent(handler)}`);
        const dataFrame = `data:text/html,<script>fetch(${JSON.stringify(home.url("/report?kind=data-frame"))});` +
            `window.__corvane__&&window.__corvane__.invoke("hide_shell",{});</script>`;
        // An https frame too: mixed-content blocking cannot stop it, only the shell's own rule can.
        const secureFrame = secure.url("/frame-probe");
        await app.driver.executeScript((...sources) => {
            for (const src of sources) {
                const frame = document.createElement("iframe");
                frame.src = src;
                frame.className = "e2e-intruder";
                document.body.append(frame);
            }
        }, frameUrl, dataFrame, secureFrame);
        const loaded = () => home.find("/frame-probe").length > 0 || home.find("/report", { kind: "data-frame" }).length > 0
            || secure.events.connections > 0;
        assert.ok(await staysFalse(loaded, { window: 3000 }), "a cross-origin frame in the shell page loaded");
        assert.ok(await mainWindowMapped(), "the shell is still shown");
        assert.ok(readFileSync(profile.configFile).equals(configBefore), "the configuration is untouched");
        assert.equal(await app.driver.executeScript(() => document.querySelectorAll(".e2e-intruder").length), 3);
        assert.equal((await sidebar(app.driver)).banner, "");
    });

    for (const nav of navigations) {
        test(`a service page's navigation: ${nav.name} (${nav.how}) is ${nav.allowed ? "followed" : "refused"}`, async () => {
            const start = home.requests.length;
            await openService(app.driver, nav.name);
            await home.waitForRequest("the page to start navigating", "/report", { kind: "nav-start", id: nav.id });
            if (nav.id === "same") {
                await home.waitForRequest("the same-origin page to load", "/landed", { id: "same" });
            } else if (nav.id === "https") {
                // The engine refuses the test certificate, so no page loads: the handshake shows the
                // attempt, and the page's silence that it left. (A handshake alone proves little: the
                // engine connects ahead while a navigation still awaits its decision.)
                await waitFor("the https server to see the handshake", () => secure.events.refused + secure.events.secure > 0);
                const stayed = () => home.find("/report", { kind: "still-here", id: nav.id }).length > 0;
                assert.ok(await staysFalse(stayed, { window: 2500 }), "the page stayed where it was");
            } else {
                // The page reports again a second after its attempt; by then an allowed navigation would
                // long have replaced it (and, for http, reached the other server). One start only: the
                // page was never loaded again, it is the same document that tried to leave.
                await home.waitForRequest("the page to report it is still there", "/report", { kind: "still-here", id: nav.id },
                    { timeout: 6000 });
                assert.deepEqual(other.find("/landed"), [], "the other http origin was reached");
                assert.equal(home.find("/report", { kind: "nav-start", id: nav.id }).length, 1, "the page was loaded again");
                assert.ok(home.requests.length > start);
            }
        });
    }

    // A page that takes itself out of history leaves nothing to step back to, so it is loaded again; one
    // that does so on every load is loaded again three times at most, not for ever.
    test("a service page that replaces itself with about:blank is loaded again, and not endlessly", async (t) => {
        await openService(app.driver, "About blank replace");
        const starts = () => home.find("/report", { kind: "nav-start", id: "replace" }).length;
        await waitFor("the page to be loaded again", () => starts() >= 2);
        // Every round is a load and a report; once the rounds are over the count stays put.
        await waitFor("the page to stop being loaded again", async () => {
            const before = starts();
            return staysFalse(() => starts() !== before, { window: 1500 });
        });
        t.diagnostic(`loaded ${starts()} times`);
        assert.ok(starts() <= 4, `loaded ${starts()} times`);
    });

    test("a service page's frames still load the documents the page makes, and https", async () => {
        const handshakes = secure.events.refused + secure.events.secure;
        await openService(app.driver, "Frames");
        for (const id of ["about-blank", "srcdoc", "data", "blob", "about-reset"])
            await home.waitForRequest(`the ${id} frame to load`, "/report", { kind: "frame", id });
        assert.equal(home.find("/report", { kind: "frame", id: "about-blank" })[0].query.text, "written");
        assert.equal(home.find("/report", { kind: "frame", id: "about-reset" })[0].query.href, "about:blank");
        // The engine refuses the test certificate, so the https frame shows no page; its handshake shows
        // that the frame's navigation was let through (a refused one makes no connection at all, as the
        // shell page's frames show above).
        await waitFor("the https frame's handshake", () => secure.events.refused + secure.events.secure > handshakes);
    });
});
