// Hibernation that silences no service and drops no draft, on the real program: a sleeping service
// that listens is woken out of sight and its risen count reaches the sidebar and the desktop; a
// draft typed into a service survives its idle time; a page playing sound is not hibernated; a
// service allowed to notify still notifies after its idle time has passed; the system's
// low-memory warning (from the tests' own desktop portal) hibernates a listening service but
// neither the one in view nor one holding typed text; a page that objects to being closed is
// kept past its idle time, and Cold All and Hibernate ask before dropping it. Idle times are 5 s (instead of
// minutes) and the wake interval 5 s; the tests run in order on one program.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { startNotificationServer, windowsNamed } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { LOW_MEMORY, startFakePortal } from "./portal.mjs";
import {
    clickActiveService,
    clickToolbar,
    openService,
    setInspectorNumber,
    sidebar,
    viewport,
    waitForShell,
} from "./shell.mjs";

const run = promisify(execFile);
const IDLE_S = 5;

describe("hibernation that keeps what the user would miss", () => {
    const profile = makeProfile("protection");
    let server;
    let desktop;
    let portal;
    let app;

    before(async () => {
        server = await startTestServer();
        desktop = await startNotificationServer();
        const service = (id, name) => ({ id, name, url: server.url(`/attention?sid=${id}`), suspendAfterSeconds: IDLE_S });
        profile.writeConfig(testConfig(
            [service("news", "News"), service("team", "Team"), service("mail", "Mail"), service("music", "Music"),
                service("chat", "Chat"), service("notes", "Notes")],
            { resource: { globalSuspendAfterSeconds: IDLE_S, warmServiceLimit: 3 } },
        ));
        // Team and Chat may notify; Team has never been opened, so it sleeps from the start.
        const allowed = (id) => ({ id, permissions: [{ kind: "notifications", decision: "allow" }], muted: false,
            zoom: 1, userAgent: "", memoryLimitMiB: 0 });
        writeFileSync(path.join(profile.configDir, "preferences.json"), JSON.stringify({
            version: 1, doNotDisturb: false, wakeIntervalSeconds: 5, services: [allowed("team"), allowed("chat")],
        }));
        // What arrived for Team while it slept.
        server.tell("team", { title: "(3) Team" });
        // The system's memory warnings come from the portal (GIO takes its memory monitor from there
        // when told to use portals), which must own its name before the program starts.
        portal = await startFakePortal();
        profile.env.GTK_USE_PORTAL = "1";
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await portal?.stop();
        await desktop?.stop();
        await server?.close();
    });

    const row = async (name) => (await sidebar(app.driver)).services.find((s) => s.name === name);
    const waitForRow = (what, name, check, options) => waitFor(what, async () => check(await row(name)), options);
    const reports = (kind, fields) => server.find("/report", { kind, ...fields });
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

    // A real mouse click (X11 input, as a person's) on the draft box at the active page's top left.
    async function clickDraftBox() {
        const vp = await viewport(app.driver);
        const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
        const x = win.x + Math.round((vp.x + 60) * vp.scale);
        const y = win.y + Math.round((vp.y + 40) * vp.scale);
        await run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
    }

    test("a sleeping service that may notify is woken out of sight; its risen count reaches the sidebar and the desktop",
        async () => {
            await waitForRow("Team's count of 3", "Team", (r) => r?.count === "3", { timeout: 40000 });
            assert.ok(reports("loaded", { sid: "team" }).length >= 1, "Team's page was loaded");
            const told = await desktop.waitForNotification("the rise told on the desktop",
                (n) => n.summary === "3 new in Team", 0, { timeout: 30000 });
            assert.ok(told);
            // Back to sleep once its title settled, never shown.
            await waitForRow("Team asleep again", "Team", (r) => r?.status.endsWith("Cold"), { timeout: 20000 });
            // No more wakes from here on: the rest of the file counts on quiet.
            await setInspectorNumber(app.driver, "Wake sleeping services every", "0");
            await app.driver.executeScript(() => document.activeElement?.blur());
        });

    test("a draft typed into a service survives its idle time, and is still there when the user comes back", async () => {
        await openService(app.driver, "Mail");
        await server.waitForRequest("Mail's page", "/report", { kind: "loaded", sid: "mail" });
        await clickDraftBox();
        await run("xdotool", ["type", "--delay", "60", "half a reply"]);
        await waitFor("the typing to reach the page", () => reports("typed", { sid: "mail", text: "half a reply" }).length > 0);
        await openService(app.driver, "News");
        await waitForRow("Mail kept for its draft", "Mail", (r) => r?.status.endsWith("Kept running: unsaved text"));
        await pause((IDLE_S + 3) * 1000);
        assert.ok((await row("Mail")).status.endsWith("Kept running: unsaved text"), "still running past its idle time");

        await openService(app.driver, "Mail");
        await server.waitForRequest("Mail shown with its draft", "/report", { kind: "shown", sid: "mail", draft: "half a reply" });
        assert.equal(reports("loaded", { sid: "mail" }).length, 1, "the page was never loaded again");
    });

    test("a page playing sound is not hibernated", async () => {
        await openService(app.driver, "Music");
        server.tell("music", { tone: true });
        await server.waitForRequest("the tone to wait for a click", "/report", { kind: "tone-ready", sid: "music" });
        await clickActiveService(app.driver);
        await server.waitForRequest("the tone to play", "/report", { kind: "tone", sid: "music", state: "running" });
        await openService(app.driver, "News");
        await waitForRow("Music kept for its sound", "Music", (r) => r?.status.endsWith("Kept running: playing audio"));
        await pause((IDLE_S + 3) * 1000);
        assert.ok((await row("Music")).status.endsWith("Kept running: playing audio"));
        // Once it is quiet, its idle time frees it.
        server.tell("music", { hush: true });
        await waitForRow("Music hibernated once quiet", "Music", (r) => r?.status.endsWith("Cold"), { timeout: 30000 });
    });

    test("a service that may notify still notifies well after its idle time", async () => {
        await openService(app.driver, "Chat");
        await server.waitForRequest("Chat's page", "/report", { kind: "loaded", sid: "chat" });
        await openService(app.driver, "News");
        await waitForRow("Chat listening", "Chat", (r) => r?.status.endsWith("Kept running: listening for messages"));
        await pause((IDLE_S + 3) * 1000);
        const from = desktop.notifications().length;
        server.tell("chat", { notify: { title: "Ana", body: "are you there?" } });
        const shown = await desktop.waitForNotification("Chat's notification", (n) => n.body === "are you there?", from);
        assert.match(shown.summary, /^Chat/);
        assert.ok((await row("Chat")).status.endsWith("Kept running: listening for messages"));
    });

    test("a low-memory warning hibernates a listening service out of view, never the one in view or one with typed text",
        async () => {
            // From the tests above: News in view, Mail holding its draft, Chat listening.
            await waitForRow("Chat listening", "Chat", (r) => r?.status.endsWith("Kept running: listening for messages"));
            assert.ok((await row("Mail")).status.endsWith("Kept running: unsaved text"));
            await portal.lowMemory(LOW_MEMORY.critical);
            await waitForRow("Chat hibernated for memory", "Chat", (r) => r?.status === "Hibernated: memory was low");
            assert.ok((await row("Mail")).status.endsWith("Kept running: unsaved text"), "the draft's service runs on");
            assert.equal((await row("News")).status, "Active");
            assert.equal(reports("loaded", { sid: "mail" }).length, 1, "Mail's page was never loaded again");
        });

    test("a page that objects to being closed outlives its idle time; Cold All and Hibernate ask before dropping it",
        async () => {
            await openService(app.driver, "Notes");
            await server.waitForRequest("Notes' page", "/report", { kind: "loaded", sid: "notes" });
            server.tell("notes", { object: true });
            await server.waitForRequest("Notes to wait for a click", "/report", { kind: "object-ready", sid: "notes" });
            await clickActiveService(app.driver);
            await server.waitForRequest("Notes to object to closing", "/report", { kind: "objecting", sid: "notes" });
            await openService(app.driver, "News");
            // Nothing was typed into it: only the page's own objection, given when its idle time ran
            // out and the hub asked it, keeps it.
            await waitForRow("Notes kept by its page", "Notes", (r) => r?.status.endsWith("Kept running: unsaved text"),
                { timeout: 30000 });
            await pause((IDLE_S + 3) * 1000);
            assert.ok((await row("Notes")).status.endsWith("Kept running: unsaved text"), "still running past its idle time");

            await clickToolbar(app.driver, "Cold All");
            const question = await waitFor("the question before Cold All", () => app.driver.executeScript(() =>
                document.querySelector(".confirm-dialog h3")?.textContent ?? null));
            assert.match(question, /^Discard the text you typed in (Mail and Notes|Notes and Mail)\?$/);
            await app.driver.executeScript(() =>
                [...document.querySelectorAll(".confirm-dialog button")].find((b) => b.textContent.trim() === "Keep").click());
            await waitForRow("News hibernated by Cold All", "News", (r) => r?.status === "Cold");
            for (const name of ["Notes", "Mail"])
                assert.ok((await row(name)).status.endsWith("Kept running: unsaved text"), `${name} kept`);
            assert.equal(reports("loaded", { sid: "notes" }).length, 1, "Notes' page was never loaded again");

            // In view, the hub has no objection on record; the user's Hibernate asks the page first,
            // and its objection makes the same question.
            await openService(app.driver, "Notes");
            await clickToolbar(app.driver, "Hibernate");
            await waitFor("the question before Hibernate", async () => (await app.driver.executeScript(() =>
                document.querySelector(".confirm-dialog h3")?.textContent ?? null)) === "Discard the text you typed in Notes?");
            await app.driver.executeScript(() =>
                [...document.querySelectorAll(".confirm-dialog button")].find((b) => b.textContent.trim() === "Keep").click());
            assert.equal((await row("Notes")).status, "Active");
            assert.equal(reports("loaded", { sid: "notes" }).length, 1, "Notes' page is the one it was");
        });
});
