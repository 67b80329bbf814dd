// Readable text: an accessibility checker (axe-core) over the shell page finds nothing on the
// main view (sidebar with an active, a warm and a cold service, and the inspector), on the
// question before a removal, on a service's permission prompt and on the question before typed
// text is dropped, in the light look and the dark one.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { clickActiveService, clickToolbar, openService, viewport, waitForShell } from "./shell.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Every violation of WCAG 2 A and AA rules on the page as it is drawn now, one line each.
async function violations(driver) {
    await driver.executeScript(axeSource);
    const found = await driver.executeAsyncScript((done) => {
        window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } })
            .then((results) => done(results.violations.map((v) => ({
                id: v.id,
                nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary.replace(/\s+/g, " ")}`),
            }))), (error) => done([{ id: "axe failed", nodes: [String(error)] }]));
    });
    return found.flatMap((v) => v.nodes.map((node) => `${v.id} — ${node}`));
}

describe("readable text", () => {
    const profile = makeProfile("readable");
    let server;
    let app;

    const setLook = (value) => app.driver.executeScript((value) => {
        const select = [...document.querySelectorAll(".inspector label select")]
            .find((s) => s.querySelector('option[value="dark"]'));
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
    }, value);
    const isDark = () => app.driver.executeScript(() => document.querySelector(".app-shell").classList.contains("dark"));

    before(async () => {
        server = await startTestServer();
        // Colours from across the range: light, mid and dark, the default blue among them.
        profile.writeConfig(testConfig([
            { id: "mail", name: "Mail", url: server.url("/svc?sid=mail"), color: "#2f6fed" },
            { id: "chat", name: "Chat", url: server.url("/svc?sid=chat"), color: "#ffcf4a", unreadCount: 3 },
            { id: "team", name: "Team", url: server.url("/svc?sid=team"), color: "#e01e5a" },
            { id: "calls", name: "Calls", url: server.url("/svc?sid=calls"), color: "#1db954" },
            { id: "notes", name: "Notes", url: server.url("/svc?sid=notes"), color: "#7c3aed" },
            { id: "ask", name: "Asker", url: server.url("/attention?sid=ask"), color: "#0b8043" },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
        await openService(app.driver, "Chat");
        await openService(app.driver, "Mail");
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    for (const look of ["light", "dark"]) {
        test(`the main view and the removal question have no violations, ${look}`, async () => {
            await setLook(look);
            await waitFor(`the ${look} look`, async () => (await isDark()) === (look === "dark"));
            assert.deepEqual(await violations(app.driver), [], "main view");

            await app.driver.executeScript(() => [...document.querySelectorAll(".inspector button.danger")][0].click());
            await waitFor("the removal question", () => app.driver.executeScript(() => Boolean(document.querySelector(".confirm-dialog"))));
            assert.deepEqual(await violations(app.driver), [], "removal question");
            await app.driver.executeScript(() => document.querySelector(".confirm-dialog [data-cancel]").click());
            await waitFor("the question to go", () => app.driver.executeScript(() => !document.querySelector(".confirm-dialog")));
        });
    }

    test("a service's permission prompt has no violations, light and dark", async () => {
        await openService(app.driver, "Asker");
        await server.waitForRequest("the asking page", "/report", { kind: "loaded", sid: "ask" });
        server.tell("ask", { ask: true });
        await server.waitForRequest("the page to wait for a click", "/report", { kind: "ask-ready", sid: "ask" });
        await clickActiveService(app.driver);
        await waitFor("the permission prompt", () => app.driver.executeScript(() =>
            Boolean(document.querySelector(".permission-prompt"))));
        for (const look of ["light", "dark"]) {
            await setLook(look);
            await waitFor(`the ${look} look`, async () => (await isDark()) === (look === "dark"));
            assert.deepEqual(await violations(app.driver), [], `permission prompt, ${look}`);
        }
    });

    test("the question before typed text is dropped has no violations, light and dark", async () => {
        // Asker, in view from the test above, gets its answer, then the user types into its draft box.
        await app.driver.executeScript(() => [...document.querySelectorAll(".permission-prompt button")]
            .find((b) => b.textContent === "Block").click());
        const vp = await viewport(app.driver);
        const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
        const run = promisify(execFile);
        await run("xdotool", ["mousemove", String(win.x + Math.round((vp.x + 60) * vp.scale)),
            String(win.y + Math.round((vp.y + 40) * vp.scale)), "click", "1"]);
        await run("xdotool", ["type", "--delay", "60", "half a reply"]);
        await server.waitForRequest("the typing to reach the page", "/report", { kind: "typed", sid: "ask", text: "half a reply" });

        await clickToolbar(app.driver, "Hibernate");
        await waitFor("the question", () => app.driver.executeScript(() => Boolean(document.querySelector(".discard-list"))));
        for (const look of ["light", "dark"]) {
            await setLook(look);
            await waitFor(`the ${look} look`, async () => (await isDark()) === (look === "dark"));
            assert.deepEqual(await violations(app.driver), [], `discard question, ${look}`);
        }
        await app.driver.executeScript(() => document.querySelector(".confirm-dialog [data-cancel]").click());
    });
});
