// The program as the Debian package installed it (CORVANE_BIN, /usr/bin/corvane) starts on a fresh
// profile, writes the built-in configuration and the page shows it; under a German session it
// finds its installed German catalogue. Run by packaging/deb/check on a
// private desktop (tests/support/with-desktop.sh); not a CTest test, since it needs the package
// installed.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { after, describe, test } from "node:test";
import { startApp } from "../../tests/e2e/harness.mjs";
import { sidebar, waitForShell } from "../../tests/e2e/shell.mjs";
import { makeProfile } from "../../tests/support/profile.mjs";
import { waitFor } from "../../tests/support/wait.mjs";

describe("the installed program", () => {
    const profile = makeProfile("installed");
    let app;
    after(() => app?.stop());

    test("starts on a fresh profile, writes the built-in configuration and shows it", async () => {
        assert.ok(!existsSync(profile.configFile));
        // The harness finds the process under the driver by this very path, so the program that
        // answers is the installed one.
        app = await startApp(profile);
        await waitForShell(app.driver);

        const stored = JSON.parse(readFileSync(profile.configFile, "utf8"));
        const expected = stored.services
            .filter((s) => s.workspaceId === stored.activeWorkspaceId)
            .sort((a, b) => a.sortOrder - b.sortOrder)
            .map((s) => s.name);
        assert.ok(expected.length > 0, "the built-in configuration has services in its active workspace");
        const shown = await sidebar(app.driver);
        assert.deepEqual(shown.services.map((s) => s.name), expected);
        assert.equal(shown.banner, "");
    });

    test("speaks German from its installed catalogue under a German session", async () => {
        await app?.stop();
        const german = makeProfile("installed-de");
        german.env.LANGUAGE = "de";
        app = await startApp(german);
        const lang = await waitFor("the page to name its language", () =>
            app.driver.executeScript(() => document.querySelector(".toolbar") && document.documentElement.lang));
        assert.equal(lang, "de");
    });
});
