// Sign-in popups: a window that a service page opens by script opens inside the program, shares
// the service's session (the provider's cookie lands in the service's store and in no other), keeps
// window.opener so that the provider can post its result back, and closes itself. A window opened
// without an opener relation goes to the system's browser instead.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { windowsNamed } from "../support/desktop.mjs";
import { APP_ID, makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { openService, viewport, waitForShell } from "./shell.mjs";

const run = promisify(execFile);
const MAIL_AGENT = "Mozilla/5.0 (X11; Linux x86_64) MailClient/1.0";

describe("sign-in popups", () => {
    const profile = makeProfile("popups");
    const browser = profile.registerBrowser();
    let home; // the services' origin
    let idp; // the provider's origin: another port, so another origin
    let app;

    async function clickService() {
        const vp = await viewport(app.driver);
        const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
        const x = win.x + Math.round((vp.x + vp.width / 2) * vp.scale);
        const y = win.y + Math.round((vp.y + vp.height / 2) * vp.scale);
        await run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
    }

    before(async () => {
        [home, idp] = await Promise.all([startTestServer(), startTestServer()]);
        const provider = encodeURIComponent(idp.url("/provider"));
        profile.writeConfig(testConfig([
            { id: "mail", name: "Mail", url: home.url(`/signin?provider=${provider}`) },
            { id: "chat", name: "Chat", url: home.url("/svc?sid=chat") },
            { id: "nopener", name: "No opener", url: home.url(`/signin?noopener=1&provider=${provider}`) },
        ]));
        // Mail has a user agent of its own, which its sign-in window must use too.
        mkdirSync(path.join(profile.dirs.config, APP_ID), { recursive: true });
        writeFileSync(path.join(profile.dirs.config, APP_ID, "preferences.json"), JSON.stringify({
            version: 1,
            doNotDisturb: false,
            services: [{ id: "mail", permissions: [], muted: false, zoom: 1, userAgent: MAIL_AGENT, memoryLimitMiB: 0 }],
        }));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await Promise.all([home?.close(), idp?.close()]);
    });

    test("the provider posts back to its opener, closes itself, and its cookie stays with the service", async () => {
        await openService(app.driver, "Mail");
        await home.waitForRequest("the service page", "/report", { kind: "signin-ready" });
        await clickService();

        const loaded = await idp.waitForRequest("the provider page in the popup", "/report", { kind: "provider-loaded" });
        assert.equal(loaded.query.opener, "true");
        assert.equal(home.find("/signin")[0].headers["user-agent"], MAIL_AGENT);
        assert.equal(idp.find("/provider")[0].headers["user-agent"], MAIL_AGENT);
        const message = await home.waitForRequest("the message from the popup", "/report", { kind: "signin-message" });
        assert.equal(message.query.data, "signed-in");
        assert.equal(message.query.origin, idp.origin);
        // Cookies are kept per host, not per port: the service page sees the provider's cookie when
        // the popup wrote it into the service's own store.
        assert.match(message.query.cookies, /(^|; )idp=signed-in(;|$)/);
        await home.waitForRequest("the popup to be closed", "/report", { kind: "popup-closed" });
        await waitFor("the popup's window to go", async () =>
            (await windowsNamed("provider")).filter((w) => w.mapped).length === 0);
        assert.deepEqual(browser.opened(), []);

        // Another service keeps its own store: it is never sent the provider's cookie.
        await openService(app.driver, "Chat");
        const chat = await home.waitForRequest("the other service's page", "/svc", { sid: "chat" });
        assert.equal(chat.cookies.idp, undefined);
        assert.equal(home.find("/report", { kind: "signin-message" }).length, 1);
    });

    test("a window opened without an opener goes to the system's browser", async () => {
        await openService(app.driver, "No opener");
        await home.waitForRequest("the service page", "/report", { kind: "signin-ready" });
        const before = idp.find("/report", { kind: "provider-loaded" }).length;
        await clickService();
        await waitFor("the browser to be handed the provider", () => browser.opened().includes(idp.url("/provider")));
        await waitFor("no popup window", async () => (await windowsNamed("provider")).filter((w) => w.mapped).length === 0);
        // The provider's page may have begun to load in the hidden popup before its opener was
        // known to be missing; it never talked back to the service.
        assert.ok(idp.find("/report", { kind: "provider-loaded" }).slice(before).every((r) => r.query.opener === "false"));
        assert.equal(home.find("/report", { kind: "signin-message" }).length, 1);
    });
});
