// A service's own proxy: the service with one has its requests carried by it (a small proxy on
// loopback that logs them), the others do not; a proxy set in the inspector applies to the
// running service at once. One program start serves the checks, in order.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { invoke, openService, sidebar, waitForShell } from "./shell.mjs";
import { startLoopbackProxy } from "./proxy.mjs";

// Resolved by the proxy alone: a page at this name loads only through it.
const PROXIED_NAME = "proxied.corvane-e2e.test";

const servicePrefs = (id, proxy) => ({
    id, permissions: [], muted: false, zoom: 1, userAgent: "", memoryLimitMiB: 0, proxy,
});

describe("a proxy per service", () => {
    const profile = makeProfile("proxy");
    let server;
    let proxy;
    let app;

    const carried = (sid) => proxy.requests.filter((r) => r.url.includes("/svc") && r.url.includes(`sid=${sid}`));
    const served = (sid) => server.requests.filter((r) => r.path === "/svc" && r.query.sid === sid);

    before(async () => {
        server = await startTestServer();
        proxy = await startLoopbackProxy({ names: [PROXIED_NAME] });
        const port = new URL(server.url("/")).port;
        profile.writeConfig(testConfig([
            // Through the proxy by its own name, which nothing but the proxy resolves.
            { id: "alpha", name: "Alpha", url: `http://${PROXIED_NAME}:${port}/svc?sid=alpha` },
            { id: "beta", name: "Beta", url: server.url("/svc?sid=beta") },
        ]));
        mkdirSync(profile.configDir, { recursive: true });
        writeFileSync(path.join(profile.configDir, "preferences.json"), JSON.stringify({
            version: 1, doNotDisturb: false, services: [servicePrefs("alpha", proxy.address)],
        }));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await proxy?.close();
        await server?.close();
    });

    test("the service with a proxy loads through it; the other goes direct", async () => {
        await openService(app.driver, "Alpha");
        await waitFor("Alpha's page through the proxy", () => served("alpha").length > 0);
        assert.ok(carried("alpha").length > 0, "the proxy carried Alpha's page");
        assert.equal(carried("alpha")[0].host, PROXIED_NAME);

        await openService(app.driver, "Beta");
        await waitFor("Beta's page", () => served("beta").length > 0);
        assert.equal(carried("beta").length, 0, "Beta's requests do not pass the proxy");
        assert.equal((await sidebar(app.driver)).banner, "");
    });

    test("a proxy set in the inspector applies to the running service at once", async () => {
        const field = await app.driver.executeScript(() =>
            [...document.querySelectorAll(".inspector label")].find((l) => l.textContent.trim().startsWith("Proxy"))
                ?.querySelector("input") ?? null);
        assert.ok(field, "the inspector has a Proxy field");
        await field.clear();
        await field.sendKeys(proxy.address, Key.TAB);
        await waitFor("Beta's proxy to be saved", async () => {
            const answer = await invoke(app.driver, "load_preferences");
            return answer.ok && answer.value.services.find((s) => s.id === "beta")?.proxy === proxy.address;
        });
        const from = server.requests.length;
        assert.ok((await invoke(app.driver, "navigate_service", { id: "beta", to: "reload" })).ok);
        await waitFor("Beta's page reloaded", () => served("beta").length > 0 && server.requests.slice(from).some((r) => r.query?.sid === "beta"));
        assert.ok(carried("beta").length > 0, "the reload went through the proxy");
    });

    test("a malformed proxy is refused with a clear message and changes nothing", async () => {
        const answer = await invoke(app.driver, "check_proxy", { id: "beta", proxy: "http://me:secret@proxy:1" });
        assert.equal(answer.ok, false);
        assert.match(answer.message, /user name or password/);
        assert.doesNotMatch(answer.message, /secret/);
    });
});
