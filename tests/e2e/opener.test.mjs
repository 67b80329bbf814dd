// Addresses handed to the system's browser: a service page's new window opens an http or https
// address there and nothing else, and the service page stays; in the shell page a link with a
// new-window target, or a Ctrl-click on any link, opens http, https, mailto and tel addresses
// there and leaves the page as it is. The profile's default browser is a recording stand-in.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import webdriver from "selenium-webdriver";
import { windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer, startTlsServer } from "../support/server.mjs";
import { staysFalse, waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { openService, viewport, waitForShell } from "./shell.mjs";

const run = promisify(execFile);
const { Key } = webdriver;

describe("the system's browser", () => {
    const profile = makeProfile("opener");
    const browser = profile.registerBrowser();
    let home;
    let secure;
    let app;

    // A real mouse click (X11 input, as a person's) in the middle of the viewport, where the active
    // service's webview lies: the user gesture that a page needs to open a window.
    async function clickService() {
        const vp = await viewport(app.driver);
        const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
        const x = win.x + Math.round((vp.x + vp.width / 2) * vp.scale);
        const y = win.y + Math.round((vp.y + vp.height / 2) * vp.scale);
        await run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
    }

    // Puts a link into the shell page and returns it.
    const shellLink = (href, target) =>
        app.driver.executeScript((href, target) => {
            document.querySelector(".e2e-link")?.remove();
            const link = document.createElement("a");
            link.className = "e2e-link";
            link.href = href;
            if (target)
                link.target = target;
            link.textContent = "a link";
            link.style.cssText = "position:fixed;left:300px;top:20px;z-index:9;background:#fff;padding:4px";
            document.body.append(link);
            return link;
        }, href, target);

    const shellUnchanged = async () =>
        (await app.driver.executeScript(() => [location.href, window.__e2eMarker])).join(" ");

    before(async () => {
        [home, secure] = await Promise.all([startTestServer(), startTlsServer()]);
        profile.writeConfig(testConfig([
            { id: "popup-https", name: "Popup https", url: home.url(`/popup?id=https&to=${encodeURIComponent(secure.url("/new"))}`) },
            { id: "popup-mailto", name: "Popup mailto", url: home.url("/popup?id=mailto&to=mailto%3Asomeone%40example.com") },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
        await app.driver.executeScript(() => {
            window.__e2eMarker = "unchanged";
        });
    });
    after(async () => {
        await app?.stop();
        await Promise.all([home?.close(), secure?.close()]);
    });

    test("a service page's new window opens its https address in the browser; the service stays", async () => {
        await openService(app.driver, "Popup https");
        await home.waitForRequest("the service page", "/report", { kind: "popup-ready", id: "https" });
        await clickService();
        await home.waitForRequest("the click to reach the service page", "/report", { kind: "clicked", id: "https" });
        await waitFor("the browser to be handed the address", () => browser.opened().includes(secure.url("/new")));
        await home.waitForRequest("the service page to report it is still there", "/report", { kind: "still-here", id: "https" });
    });

    test("a service page's new window to a mailto address opens nothing", async () => {
        const before = browser.opened().length;
        await openService(app.driver, "Popup mailto");
        await home.waitForRequest("the service page", "/report", { kind: "popup-ready", id: "mailto" });
        await clickService();
        await home.waitForRequest("the click to reach the service page", "/report", { kind: "clicked", id: "mailto" });
        assert.ok(await staysFalse(() => browser.opened().length > before), `opened: ${browser.opened().slice(before)}`);
    });

    const shellCases = [
        { name: "a new-window https link", href: () => secure.url("/shell-target"), target: "_blank", opens: true },
        { name: "a new-window mailto link", href: () => "mailto:someone@example.com", target: "_blank", opens: true },
        { name: "a Ctrl-clicked https link", href: () => secure.url("/shell-ctrl"), ctrl: true, opens: true },
        { name: "a Ctrl-clicked tel link", href: () => "tel:+15550100", ctrl: true, opens: true },
        { name: "a plain https link", href: () => secure.url("/shell-plain"), opens: false },
        { name: "a new-window file link", href: () => "file:///etc/hostname", target: "_blank", opens: false },
    ];
    for (const c of shellCases) {
        test(`in the shell page, ${c.name} ${c.opens ? "opens in the browser" : "opens nothing"}; the page stays`, async () => {
            const page = await shellUnchanged();
            const before = browser.opened().length;
            const link = await shellLink(c.href(), c.target);
            if (c.ctrl)
                await app.driver.actions().keyDown(Key.CONTROL).click(link).keyUp(Key.CONTROL).perform();
            else
                await link.click();
            if (c.opens)
                await waitFor("the browser to be handed the address", () => browser.opened().slice(before).includes(c.href()));
            else
                assert.ok(await staysFalse(() => browser.opened().length > before), `opened: ${browser.opened().slice(before)}`);
            assert.equal(await shellUnchanged(), page);
        });
    }
});
