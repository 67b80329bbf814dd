// Services that speak to the hub: counts read from page titles reach the badge and the sidebar;
// a page's notification, once allowed, reaches a stand-in desktop notification service, and a click
// there opens the service and reaches the page; one shown through the page's service worker
// registration takes the same path, and so does one the service worker shows by itself (its click
// reaching the worker); blocks, mute and do-not-disturb keep the desktop
// quiet; the camera is asked for and remembered. The tests of this file run in order on one program,
// and the last ones on a second start of it.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
    clickMenuItem, menuLayout, startNotificationServer, startWatcher, trayItemProps, windowsNamed,
} from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { clickActiveService, clickToolbar, openService, sidebar, waitForShell } from "./shell.mjs";

const DESKTOP_ENTRY = "application://app.corvane.Corvane.desktop";

describe("services that speak to the hub", () => {
    const profile = makeProfile("notifications");
    let server;
    let watcher;
    let desktop; // the stand-in notification service
    let app;

    const config = () => testConfig([
        { id: "mail", name: "Mail", url: server.url("/attention?sid=mail") },
        { id: "chat", name: "Chat", url: server.url("/attention?sid=chat") },
        { id: "cam", name: "Camera", url: server.url("/attention?sid=cam") },
        { id: "worker", name: "Worker", url: server.url("/worker?sid=worker") },
    ]);

    before(async () => {
        server = await startTestServer();
        watcher = await startWatcher();
        desktop = await startNotificationServer();
        profile.writeConfig(config());
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await desktop?.stop();
        await watcher?.stop();
        await server?.close();
    });

    const badge = (what, count, from) =>
        watcher.waitForBadge(what, (b) => b.uri === DESKTOP_ENTRY && b.props.count === count
            && b.props["count-visible"] === count > 0, from);
    const row = async (name) => (await sidebar(app.driver)).services.find((s) => s.name === name);
    const waitForRow = (what, name, check) => waitFor(what, async () => check(await row(name)));
    const report = (what, kind, fields) => server.waitForRequest(what, "/report", { kind, ...fields });
    const reports = (kind, fields) => server.find("/report", { kind, ...fields });
    const tabTotal = () => app.driver.executeScript(() =>
        document.querySelector(".workspace-tabs button")?.dataset.unread ?? "");

    // The shell page's waiting question, and a click on one of its answers.
    const prompt = () => app.driver.executeScript(() =>
        document.querySelector(".permission-prompt p")?.textContent ?? null);
    const waitForPrompt = (text) => waitFor(`the prompt "${text}"`, async () => (await prompt()) === text);
    async function answer(text) {
        const button = await app.driver.executeScript((text) =>
            [...document.querySelectorAll(".permission-prompt button")].find((b) => b.textContent === text) ?? null, text);
        assert.ok(button, `no "${text}" in the prompt`);
        await button.click();
        await waitFor("the prompt to go", async () => (await prompt()) === null);
    }

    const muteBox = () => app.driver.executeScript(() =>
        [...document.querySelectorAll(".inspector label")].find((l) => l.textContent.includes("Mute notifications"))
            ?.querySelector("input") ?? null);
    const mainWindowShown = async () => (await windowsNamed("Corvane")).some((w) => w.mapped && w.width >= 900);

    // The page asks for notifications from the user's next click on it, as engines require.
    async function askFromClick(sid) {
        const before = reports("ask-ready", { sid }).length;
        server.tell(sid, { ask: true });
        await waitFor(`${sid} to wait for a click`, () => reports("ask-ready", { sid }).length > before);
        await clickActiveService(app.driver);
    }

    // Orders run one after another in the page: once a later title has reached the shell page, an
    // earlier notification has been shown (or refused) too.
    async function notifyAndSync(sid, notify, title) {
        server.tell(sid, { notify });
        server.tell(sid, { title });
        const name = { mail: "Mail", chat: "Chat", cam: "Camera" }[sid];
        await waitFor(`the title "${title}" of ${name} to arrive`, () => app.driver.executeScript((name, title) =>
            [...document.querySelectorAll(".service-list button")].some((b) =>
                b.querySelector(".service-copy strong")?.textContent === name && b.getAttribute("title") === title),
        name, title));
    }

    test("a count in a page's title reaches the badge and the sidebar; counts add up; a clear title waits", async () => {
        await openService(app.driver, "Mail");
        const from = watcher.badges().length;
        server.tell("mail", { title: "(3) Inbox" });
        await badge("the badge of Mail's 3", 3, from);
        await waitForRow("3 on Mail's icon", "Mail", (r) => r.count === "3");

        await openService(app.driver, "Chat");
        server.tell("chat", { title: "Chat [2]" });
        await badge("the badge of 3 + 2", 5, from);
        await waitForRow("2 on Chat's icon", "Chat", (r) => r.count === "2");
        assert.equal(await tabTotal(), "5", "the workspace tab shows its services' total");

        // Mail, parked, clears its title; the count holds through the blink delay, then falls.
        server.tell("mail", { title: "Inbox" });
        await badge("the badge of Chat's 2 alone", 2, from);
        assert.equal((await row("Mail")).count, "");
        assert.ok(watcher.badges().slice(from).every((b) => b.props.count !== 0), "no clear in between");

        server.tell("mail", { title: "(120) Inbox" });
        await waitForRow("99+ on Mail's icon", "Mail", (r) => r.count === "99+");
        await badge("the badge of 120 + 2", 122, from);
    });

    test("a hibernated service keeps its count", async () => {
        await clickToolbar(app.driver, "Hibernate");
        await waitForRow("Chat to be cold", "Chat", (r) => r.status === "Cold");
        assert.equal((await row("Chat")).count, "2");
    });

    test("Allow: the page's notification reaches the desktop, and a click opens the service and reaches the page",
        async () => {
            await openService(app.driver, "Mail");
            await askFromClick("mail");
            await waitForPrompt("Mail wants to show notifications");
            await answer("Allow");
            await report("the page to hear granted", "asked", { sid: "mail", permission: "granted" });

            const from = desktop.notifications().length;
            server.tell("mail", { notify: { title: "Ada", body: "Lunch at noon?" } });
            const sent = await desktop.waitForNotification("Mail's notification on the desktop",
                (n) => n.summary === "Mail: Ada", from);
            assert.equal(sent.body, "Lunch at noon?");
            assert.equal(sent.app, "Corvane");
            assert.ok(sent.actions.includes("default"), JSON.stringify(sent.actions));

            await openService(app.driver, "Camera");
            desktop.click(sent.id);
            await waitForRow("Mail to be the active service again", "Mail", (r) => r.active && r.status === "Active");
            await report("the page to receive the click", "click", { sid: "mail", title: "Ada" });
        });

    test("a notification shown through the page's service worker registration takes the hub's path", async () => {
        await openService(app.driver, "Worker");
        await report("the worker to be ready", "worker-ready", { sid: "worker" });
        // Refused as the standard refuses it while the page may not notify.
        server.tell("worker", { pageNotify: { title: "Early", body: "too soon" } });
        await report("the early notification to be refused", "page-refused",
            { sid: "worker", title: "Early", error: "TypeError" });

        await askFromClick("worker");
        await waitForPrompt("Worker wants to show notifications");
        await answer("Allow");
        await report("the page to hear granted", "asked", { sid: "worker", permission: "granted" });

        const from = desktop.notifications().length;
        server.tell("worker", { pageNotify: { title: "Grace", body: "The build is green" } });
        await report("the registration to resolve", "page-shown", { sid: "worker", title: "Grace" });
        const sent = await desktop.waitForNotification("Worker's notification on the desktop, under its name",
            (n) => n.summary === "Worker: Grace", from);
        assert.equal(sent.body, "The build is green");
        assert.equal(sent.app, "Corvane");
        assert.ok(sent.actions.includes("default"), JSON.stringify(sent.actions));
        assert.equal(desktop.notifications().slice(from).filter((n) => n.summary === "Grace").length, 0,
            "the engine did not show it as well");

        await openService(app.driver, "Camera");
        desktop.click(sent.id);
        await waitForRow("Worker to be the active service again", "Worker", (r) => r.active && r.status === "Active");
    });

    test("one the service worker shows by itself: the service's name, and a click shows the hub, opens the service "
        + "and reaches the worker; muted, the desktop stays quiet", async () => {
        let from = desktop.notifications().length;
        server.tell("worker", { workerNotify: { title: "Hopper", body: "A moth in relay 70" } });
        await report("the worker to show it", "worker-shown", { sid: "worker", title: "Hopper" });
        const sent = await desktop.waitForNotification("the worker's notification on the desktop, under its name",
            (n) => n.summary === "Worker: Hopper", from);
        assert.equal(sent.body, "A moth in relay 70");
        assert.equal(sent.app, "Corvane");
        assert.ok(sent.actions.includes("default"), JSON.stringify(sent.actions));
        assert.equal(desktop.notifications().slice(from).filter((n) => n.summary === "Hopper").length, 0,
            "the engine did not show it as well");

        // Clicked with the hub in the tray and another service open.
        await openService(app.driver, "Camera");
        const item = await watcher.waitForItem();
        const { Menu } = await trayItemProps(item);
        const hide = (await menuLayout(item.bus, Menu)).root.children.find((c) => c.props.label === "Hide");
        await clickMenuItem(item.bus, Menu, hide.id);
        await waitFor("the hub to be hidden", async () => !(await mainWindowShown()));
        desktop.click(sent.id);
        await waitFor("the hub to be shown again", mainWindowShown);
        await waitForRow("Worker to be the active service again", "Worker", (r) => r.active && r.status === "Active");
        await report("the worker's notificationclick to run", "worker-click", { sid: "worker", title: "Hopper" });

        // Muted: the hub hears of it (the activity mark on the service) and the desktop does not.
        await (await muteBox()).click();
        await openService(app.driver, "Camera");
        await waitForRow("Worker without an activity mark", "Worker", (r) => !r.dot);
        from = desktop.notifications().length;
        server.tell("worker", { workerNotify: { title: "Quiet", body: "shh" } });
        await waitForRow("the activity mark of the muted notification", "Worker", (r) => r.dot);
        await openService(app.driver, "Worker");
        await (await muteBox()).click();
        server.tell("worker", { workerNotify: { title: "Loud", body: "again" } });
        await desktop.waitForNotification("the worker's notification after unmuting",
            (n) => n.summary === "Worker: Loud", from);
        assert.deepEqual(desktop.notifications().slice(from).map((n) => n.summary), ["Worker: Loud"]);
    });

    test("Block: nothing reaches the desktop, and the page sees denied", async () => {
        await openService(app.driver, "Chat");
        await askFromClick("chat");
        await waitForPrompt("Chat wants to show notifications");
        await answer("Block");
        await report("the page to hear denied", "asked", { sid: "chat", permission: "denied" });
        const from = desktop.notifications().length;
        await notifyAndSync("chat", { title: "Bob", body: "Hello?" }, "Chat [3]");
        assert.equal(desktop.notifications().length, from, "nothing reached the desktop");
    });

    test("do-not-disturb from the tray and mute: nothing reaches the desktop, the count still updates", async () => {
        const item = await watcher.waitForItem();
        const { Menu } = await trayItemProps(item);
        const layout = await menuLayout(item.bus, Menu);
        const dnd = layout.root.children.find((c) => c.props.label === "Do Not Disturb");
        assert.ok(dnd, "the tray menu has Do Not Disturb");
        assert.equal(dnd.props["toggle-type"], "checkmark");
        await clickMenuItem(item.bus, Menu, dnd.id);
        await waitFor("the page's toggle to follow the tray", () => app.driver.executeScript(() =>
            document.querySelector(".toolbar button.toggle")?.getAttribute("aria-pressed") === "true"));

        await openService(app.driver, "Mail");
        const from = desktop.notifications().length;
        await notifyAndSync("mail", { title: "Quiet", body: "shh" }, "(4) Inbox");
        await waitForRow("4 on Mail's icon", "Mail", (r) => r.count === "4");
        assert.equal(desktop.notifications().length, from, "nothing reached the desktop while do-not-disturb is on");

        await clickToolbar(app.driver, "Do Not Disturb");
        await waitFor("the tray's tick to clear", async () =>
            (await menuLayout(item.bus, Menu)).root.children.find((c) => c.id === dnd.id).props["toggle-state"] === 0);

        const mute = await app.driver.executeScript(() =>
            [...document.querySelectorAll(".inspector label")].find((l) => l.textContent.includes("Mute notifications"))
                ?.querySelector("input") ?? null);
        await mute.click();
        await notifyAndSync("mail", { title: "Muted", body: "shh" }, "(5) Inbox");
        await waitForRow("5 on Mail's icon", "Mail", (r) => r.count === "5");
        assert.equal(desktop.notifications().length, from, "nothing reached the desktop from a muted service");
        await mute.click();
        await notifyAndSync("mail", { title: "Loud", body: "again" }, "(6) Inbox");
        await desktop.waitForNotification("Mail's notification after unmuting", (n) => n.summary === "Mail: Loud", from);
    });

    test("camera: Allow lets getUserMedia resolve, Block makes it fail, each remembered", async () => {
        await openService(app.driver, "Camera");
        server.tell("cam", { media: true });
        await waitForPrompt("Camera wants to use your camera and microphone");
        await answer("Allow");
        await report("getUserMedia to resolve", "media", { sid: "cam", result: "ok" });
        server.tell("cam", { media: true });
        await waitFor("a second resolve, without asking", async () => {
            assert.equal(await prompt(), null);
            return reports("media", { sid: "cam", result: "ok" }).length === 2;
        });

        // Forgotten in the inspector: asked again from the service's next start (the engine keeps
        // a grant for the page it gave it to), and blocked this time.
        const forget = await app.driver.executeScript(() =>
            document.querySelector(".decisions button[aria-label='Forget Camera and microphone']"));
        await forget.click();
        await waitFor("the decision to be forgotten", async () => (await app.driver.executeScript(() =>
            document.querySelector(".decisions"))) === null);
        await clickToolbar(app.driver, "Hibernate");
        await waitForRow("Camera to be cold", "Camera", (r) => r.status === "Cold");
        await openService(app.driver, "Camera");
        server.tell("cam", { media: true });
        await waitForPrompt("Camera wants to use your camera and microphone");
        await answer("Block");
        await report("getUserMedia to fail", "media", { sid: "cam", result: "NotAllowedError" });
    });

    test("after a restart: counts, decisions and the page's permission states are as they were left", async () => {
        // Counts reach the file with the coalesced save; wait until it holds Mail's last count.
        await waitFor("Mail's count in the saved configuration", () =>
            JSON.parse(profile.readConfigText()).services.find((s) => s.id === "mail").unreadCount === 6,
            { timeout: 20000 });
        await app.stop();
        const from = watcher.badges().length;
        app = await startApp(profile, { name: "second" });
        await waitForShell(app.driver);
        await badge("the start-up badge of 6 + 3", 9, from);
        assert.equal((await row("Mail")).count, "6");
        assert.equal((await row("Chat")).count, "3");

        const loads = reports("loaded", { sid: "mail" }).length;
        await openService(app.driver, "Mail");
        await waitFor("Mail's page to load again", () => reports("loaded", { sid: "mail" }).length > loads);
        assert.equal(reports("loaded", { sid: "mail" }).at(-1).query.permission, "granted");

        // A blocked page reads "default" before it asks (the engine does not show a refusal until
        // asked); its request is refused at once, without a prompt.
        const refusals = reports("asked", { sid: "chat", permission: "denied" }).length;
        await openService(app.driver, "Chat");
        await askFromClick("chat");
        await waitFor("Chat's request to be refused without asking", async () => {
            assert.equal(await prompt(), null);
            return reports("asked", { sid: "chat", permission: "denied" }).length > refusals;
        });

        const blocked = reports("media", { sid: "cam", result: "NotAllowedError" }).length;
        await openService(app.driver, "Camera");
        server.tell("cam", { media: true });
        await waitFor("getUserMedia to fail without asking", async () => {
            assert.equal(await prompt(), null);
            return reports("media", { sid: "cam", result: "NotAllowedError" }).length > blocked;
        });
    });
});
