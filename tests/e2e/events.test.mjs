// Events from the host to the shell page: a service page's title reaches the shell page as plain
// text, capped, whatever it holds, and nothing in it runs.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { startTestServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { openService, waitForShell } from "./shell.mjs";

// Text that would end a string literal, a script element or a line of source if it were ever
// spliced into script, and a lone surrogate, which UTF-8 cannot carry.
const HOSTILE = `it's "quoted" \\ back\\slash </script><script>window.__pwned = 1</script>` +
    `<img src=x onerror="window.__pwned = 2"> \u2028 \u2029 \${x} \uD800 end`;
const LONG = 100 * 1024;
const LIMIT = 1024;

describe("events from the host", () => {
    const profile = makeProfile("events");
    let server;
    let app;

    before(async () => {
        server = await startTestServer();
        const titles = `/titles?first=${encodeURIComponent(JSON.stringify(HOSTILE))}&long=${LONG}`;
        profile.writeConfig(testConfig([
            { id: "titles", name: "Titles", url: server.url(titles) },
            { id: "other", name: "Other", url: server.url("/svc?sid=other") },
        ]));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    // The title the sidebar shows for a service (its entry's tooltip), and whether anything ran.
    const seen = (name) => app.driver.executeScript((wanted) => {
        const entry = [...document.querySelectorAll(".service-list button")]
            .find((b) => b.querySelector(".service-copy strong")?.textContent === wanted);
        return {
            title: entry?.getAttribute("title") ?? null,
            pwned: typeof window.__pwned,
            images: document.querySelectorAll("img, script:not([src])").length,
        };
    }, name);

    test("a service page's title arrives as text, whatever it holds", async () => {
        await openService(app.driver, "Titles");
        // The lone surrogate cannot cross as UTF-8: it arrives as U+FFFD.
        const expected = HOSTILE.replace("\uD800", "\uFFFD");
        const shown = await waitFor("the hostile title in the sidebar", async () => {
            const s = await seen("Titles");
            return s.title === expected && s;
        });
        assert.equal(shown.pwned, "undefined");
        assert.equal(shown.images, 0);
    });

    test("a long title arrives capped", async () => {
        // Leaving the service hides its page, which then sets its second, 100 KB title.
        await openService(app.driver, "Other");
        const shown = await waitFor("the long title in the sidebar", async () => {
            const s = await seen("Titles");
            return s.title?.startsWith("x") && s;
        });
        // The engine shortens very long titles itself (to 1,000 characters in this version); the
        // host's own cap, for whatever gets past it, is shown by the host's unit tests.
        assert.ok(shown.title.length <= LIMIT, `${shown.title.length} characters arrived`);
        assert.equal(shown.title, "x".repeat(shown.title.length));
        assert.equal(shown.pwned, "undefined");
    });
});
