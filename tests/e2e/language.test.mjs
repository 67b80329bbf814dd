// The user's language: started under a German locale, the page, its document and the tray menu
// speak German. (Under the English locale every other test file reads the English texts.)

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { menuLayout, startWatcher, trayItemProps } from "../support/desktop.mjs";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";

describe("a German session", () => {
    const profile = makeProfile("language");
    let server;
    let watcher;
    let app;

    before(async () => {
        server = await startTestServer();
        watcher = await startWatcher();
        profile.writeConfig(testConfig([{ id: "alpha", name: "Alpha", url: server.url("/svc?sid=alpha") }]));
        // LANGUAGE chooses the catalogue under any locale but "C" (the profile's is C.UTF-8).
        profile.env.LANGUAGE = "de";
        app = await startApp(profile);
    });
    after(async () => {
        await app?.stop();
        await watcher?.stop();
        await server?.close();
    });

    test("the page names its language and shows its texts in it", async () => {
        const page = await waitFor("the page in German", async () => {
            const seen = await app.driver.executeScript(() => ({
                lang: document.documentElement.lang,
                toolbar: [...document.querySelectorAll(".toolbar button")].map((b) => b.textContent.trim()),
                counts: document.querySelector(".brand-row p")?.textContent ?? "",
            }));
            return seen.toolbar.length > 0 && seen;
        });
        assert.equal(page.lang, "de");
        assert.ok(page.toolbar.includes("Alle schlafen legen"), JSON.stringify(page.toolbar));
        assert.ok(!page.toolbar.includes("Cold All"), JSON.stringify(page.toolbar));
        assert.match(page.counts, /^\d+ warm \/ \d+ kalt$/);
    });

    test("the tray menu is German", async () => {
        const item = await watcher.waitForItem();
        const props = await trayItemProps(item);
        const layout = await menuLayout(item.bus, props.Menu);
        const entries = layout.root.children.filter((c) => c.props.visible !== false && c.props.type !== "separator");
        assert.deepEqual(entries.map((c) => c.props.label), ["Corvane anzeigen", "Ausblenden", "Nicht stören", "Beenden"]);
    });
});
