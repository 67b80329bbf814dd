// A hostile service page and a hostile configuration file, played against one program: the shell
// page fetches nothing a configured colour names and nothing outside its own origin; a page's
// notification reaches a desktop that reads markup as plain, escaped text; a page printing in a
// loop never covers the hub; a page flooding its title sends the launcher badge a few times a
// second and ends on its last count; a file with a password in an address is refused and left as
// it is. The tests of this file run in order on one program.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startNotificationServer, startWatcher, windowsNamed } from "../support/desktop.mjs";
import { APP_ID, makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { openService, sidebar, waitForShell } from "./shell.mjs";

const DESKTOP_ENTRY = "application://app.corvane.Corvane.desktop";

describe("hostile pages and files", () => {
    const profile = makeProfile("hostile");
    let server;
    let watcher;
    let desktop; // a stand-in notification service that reads markup in bodies
    let app;

    const config = () => testConfig([
        // Colours that name an address: drawn, they would make the shell page fetch it.
        { id: "mail", name: "Mail", url: server.url("/attention?sid=mail"),
            color: `url(${server.url("/report?kind=style&from=service")})` },
        { id: "chat", name: "Chat", url: server.url("/attention?sid=chat") },
    ], {
        workspaces: [{ id: "main", name: "Main",
            color: `var(--x, url(${server.url("/report?kind=style&from=workspace")}))` }],
    });

    before(async () => {
        server = await startTestServer();
        watcher = await startWatcher();
        desktop = await startNotificationServer({ bodyMarkup: true });
        profile.writeConfig(config());
        // Mail may notify, as if the user had allowed it earlier.
        mkdirSync(path.join(profile.dirs.config, APP_ID), { recursive: true });
        writeFileSync(path.join(profile.dirs.config, APP_ID, "preferences.json"), JSON.stringify({
            version: 1,
            doNotDisturb: false,
            services: [{ id: "mail", permissions: [{ kind: "notifications", decision: "allow" }], muted: false,
                zoom: 1, userAgent: "", memoryLimitMiB: 0 }],
        }));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await desktop?.stop();
        await watcher?.stop();
        await server?.close();
    });

    const reports = (kind, fields) => server.find("/report", { kind, ...fields });

    test("the shell page loads nothing from outside its origin, whatever its configuration names", async () => {
        // From the page's own script: a fetch and an image of the test server, each refused by
        // the page's policy (which says so in a violation event).
        const tries = await app.driver.executeAsyncScript((fetchUrl, imageUrl, done) => {
            const violated = [];
            document.addEventListener("securitypolicyviolation", (e) => violated.push(e.effectiveDirective));
            const fetched = fetch(fetchUrl).then(() => "fetched", () => "refused");
            const image = new Promise((resolve) => {
                const img = new Image();
                img.onload = () => resolve("loaded");
                img.onerror = () => resolve("refused");
                img.src = imageUrl;
            });
            Promise.all([fetched, image]).then((outcomes) => setTimeout(() => done({ outcomes, violated }), 100));
        }, server.url("/report?kind=shell&what=fetch"), server.url("/report?kind=shell&what=image"));
        assert.deepEqual(tries.outcomes, ["refused", "refused"]);
        assert.deepEqual(tries.violated.sort(), ["connect-src", "img-src"]);

        // The colours are not used: the tiles and the tab fall back to the defaults.
        const colours = await app.driver.executeScript(() => ({
            tab: document.querySelector(".workspace-tabs button").style.getPropertyValue("--workspace-color"),
            tiles: [...document.querySelectorAll(".service-list .service-initials")]
                .map((e) => e.style.getPropertyValue("--service-color")),
            background: getComputedStyle(document.querySelector(".service-list .service-initials")).backgroundImage,
        }));
        assert.deepEqual(colours, { tab: "#2f6fed", tiles: ["", "#5865f2"], background: "none" });
        // The page has drawn and tried: no request of either kind reached the server.
        assert.deepEqual([...reports("shell"), ...reports("style")], []);
    });

    test("a page's notification reaches a desktop that reads markup as escaped plain text", async () => {
        await openService(app.driver, "Mail");
        const from = desktop.notifications().length;
        server.tell("mail", { notify: {
            title: "Bank\n\u202Eevil",
            body: '<a href="https://x.test/">Pay</a> & <img src="file:///etc/passwd">\u0007\u2066now\u2069',
        } });
        const sent = await desktop.waitForNotification("Mail's notification", () => true, from);
        assert.equal(sent.summary, "Mail: Bank evil");
        assert.equal(sent.body,
            "&lt;a href=&quot;https://x.test/&quot;&gt;Pay&lt;/a&gt; &amp; &lt;img src=&quot;file:///etc/passwd&quot;&gt;now");
        assert.ok(desktop.events.some((e) => e.event === "capabilities"), "the hub asked what the desktop reads");
    });

    test("a page that prints in a loop never covers the hub, in view or hidden", async () => {
        server.tell("mail", { print: true });
        // Each call returns: the page is not held by a dialog, and none shows.
        await server.waitForRequest("three prints of Mail", "/report", { kind: "printed", sid: "mail", calls: "3" });
        assert.deepEqual((await windowsNamed("Print")).filter((w) => w.mapped), []);
        // The sidebar answers the user; Mail, now hidden, prints on and shows nothing either.
        await openService(app.driver, "Chat");
        const calls = reports("printed", { sid: "mail" }).length;
        await waitFor("Mail to print while hidden", () => reports("printed", { sid: "mail" }).length >= calls + 2);
        assert.deepEqual((await windowsNamed("Print")).filter((w) => w.mapped), []);
    });

    test("a page that floods its title sends the badge a few times a second and ends on its last count", async () => {
        const from = watcher.badges().length;
        server.tell("chat", { flood: 3000 });
        const flooded = await server.waitForRequest("Chat's flood to end", "/report", { kind: "flooded", sid: "chat" });
        // About three thousand on a quiet machine; a busy one runs the page's timer less often.
        // Either way each change carries a new count, so that unpaced every one would be a signal.
        assert.ok(Number(flooded.query.titles) >= 100, `the page changed its title ${flooded.query.titles} times`);
        await watcher.waitForBadge("the badge of the last count", (b) => b.uri === DESKTOP_ENTRY && b.props.count === 7,
            from);
        await waitFor("7 on Chat's icon", async () =>
            (await sidebar(app.driver)).services.find((s) => s.name === "Chat")?.count === "7");
        const sent = watcher.badges().length - from;
        assert.ok(sent <= 20, `${sent} badge signals for ${flooded.query.titles} title changes in three seconds`);
    });

    test("a file with a password in an address is refused, without repeating it, and left as it is", async () => {
        const hostile = config();
        hostile.services[1].url = server.url("/attention?sid=chat").replace("http://", "http://me:s3cret@");
        const text = JSON.stringify(hostile, null, 2);
        writeFileSync(profile.configFile, text);
        const message = await waitFor("the banner with the refusal", () =>
            app.driver.executeScript(() => document.querySelector(".file-conflict")?.textContent ?? null));
        assert.match(message, /service 'chat' URL must not contain a user name or password/);
        assert.ok(!message.includes("s3cret"), message);
        // An edit in the page afterwards is not saved over the file.
        await openService(app.driver, "Mail");
        assert.equal(profile.readConfigText(), text);
    });
});
