// The harness's own checks, without the program: if one of these fails, the end-to-end tests that
// rely on the piece would report nonsense, so it is worth knowing first.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import https from "node:https";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { startWatcher } from "../support/desktop.mjs";
import { APPEARANCE, startFakePortal } from "./portal.mjs";
import { isAlive, processTree, treePss } from "../support/proc.mjs";
import { COOKIE_NAME, startTestServer, startTlsServer } from "../support/server.mjs";
import { waitFor } from "../support/wait.mjs";

const run = promisify(execFile);

describe("test server", () => {
    let server;
    before(async () => {
        server = await startTestServer();
    });
    after(() => server.close());

    test("gives a new visitor a persistent cookie and records the cookies each request carries", async () => {
        const first = await fetch(server.url("/svc?sid=alpha"));
        const setCookie = first.headers.get("set-cookie");
        assert.match(setCookie, new RegExp(`^${COOKIE_NAME}=alpha;`));
        assert.match(setCookie, /Max-Age=31536000/);

        const again = await fetch(server.url("/svc?sid=beta"), { headers: { cookie: `${COOKIE_NAME}=alpha` } });
        assert.equal(again.headers.get("set-cookie"), null, "a visitor with the cookie keeps it");
        const [recorded] = server.find("/svc", { sid: "beta" });
        assert.deepEqual(recorded.cookies, { [COOKIE_NAME]: "alpha" });
        assert.equal(first.headers.get("cache-control"), "no-store");
    });

    test("puts query values into page scripts as data, never as markup", async () => {
        const evil = "</script><script>alert(1)</script>";
        const body = await (await fetch(server.url(`/nav?to=${encodeURIComponent(evil)}`))).text();
        assert.ok(!body.includes(evil));
        assert.ok(body.includes("\\u003c/script>"));
    });

    test("answers unknown paths with 404 and still records them", async () => {
        assert.equal((await fetch(server.url("/nothing-here"))).status, 404);
        assert.equal(server.find("/nothing-here").length, 1);
    });

    test("two servers are two origins", async () => {
        const other = await startTestServer();
        try {
            assert.notEqual(other.origin, server.origin);
            await fetch(other.url("/landed"));
            assert.equal(server.find("/landed").length, 0);
            assert.equal(other.find("/landed").length, 1);
        } finally {
            await other.close();
        }
    });
});

describe("https server", () => {
    test("sees a client that refuses its certificate, and one that accepts it", async () => {
        const server = await startTlsServer();
        try {
            const refused = await new Promise((resolve) => {
                https.get(server.url("/"), (response) => resolve(response.statusCode)).on("error", (e) => resolve(e.code));
            });
            assert.match(String(refused), /SELF_SIGNED|UNABLE_TO_VERIFY|CERT/);
            await waitFor("the refused handshake to be seen", () => server.events.refused === 1, { timeout: 5000 });
            assert.equal(server.events.secure, 0);

            const { stdout } = await run("openssl", ["s_client", "-connect", `127.0.0.1:${server.port}`,
                "-CAfile", server.certFile, "-verify_return_error", "-brief"], { input: "" }).catch((e) => e);
            assert.equal(typeof stdout, "string");
            await waitFor("the accepted handshake to be seen", () => server.events.secure === 1, { timeout: 5000 });
            assert.equal(server.events.connections, 2);
        } finally {
            await server.close();
        }
    });
});

describe("process reader", () => {
    test("finds every descendant and their memory, and nothing once they end", async () => {
        const child = spawn("sh", ["-c", "sleep 60 & sleep 60 & wait"], { stdio: "ignore" });
        try {
            const tree = await waitFor("two sleeping children", () => {
                const t = processTree(child.pid);
                return t.filter((p) => p.comm === "sleep").length === 2 && t;
            });
            assert.equal(tree.length, 3);
            assert.equal(tree[0].pid, child.pid);
            const { total, processes } = treePss(child.pid);
            assert.equal(processes.length, 3);
            assert.ok(total > 0 && processes.every((p) => p.pss > 0), `PSS ${total} KiB`);
        } finally {
            for (const p of processTree(child.pid).reverse())
                process.kill(p.pid, "SIGKILL");
        }
        await waitFor("the tree to end", () => !isAlive(child.pid) && processTree(child.pid).length === 0);
    });
});

describe("tray watcher", () => {
    let watcher;
    before(async () => {
        watcher = await startWatcher();
    });
    after(() => watcher.stop());

    test("accepts item registrations by bus name and by object path, and lists them", async () => {
        await run("gdbus", ["call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
            "/StatusNotifierWatcher", "--method", "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
            "/org/ayatana/NotificationItem/test"]);
        await run("gdbus", ["call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
            "/StatusNotifierWatcher", "--method", "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
            "org.example.Item"]);
        await waitFor("two items", () => watcher.items().length === 2);
        const [byPath, byName] = watcher.items();
        assert.match(byPath.bus, /^:\d+\.\d+$/, "registered by path: the caller's unique name");
        assert.equal(byPath.path, "/org/ayatana/NotificationItem/test");
        assert.deepEqual([byName.bus, byName.path], ["org.example.Item", "/StatusNotifierItem"]);

        const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
            "--object-path", "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
            "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"]);
        assert.match(stdout, /true/);
    });

    test("reports launcher-entry badge signals with their count", async () => {
        const from = watcher.badges().length;
        await run("gdbus", ["emit", "--session", "--object-path", "/app/corvane/Corvane", "--signal",
            "com.canonical.Unity.LauncherEntry.Update", "'application://app.corvane.Corvane.desktop'",
            "{'count': <int64 1500>, 'count-visible': <true>}"]);
        const badge = await watcher.waitForBadge("the badge signal", () => true, from);
        assert.equal(badge.uri, "application://app.corvane.Corvane.desktop");
        assert.deepEqual(badge.props, { count: 1500, "count-visible": true });
    });
});

describe("fake desktop portal", () => {
    let portal;
    before(async () => {
        portal = await startFakePortal({ [APPEARANCE]: { "color-scheme": 2 } });
    });
    after(() => portal?.stop());

    const settings = (method, ...args) => run("gdbus", ["call", "--session", "--dest", "org.freedesktop.portal.Desktop",
        "--object-path", "/org/freedesktop/portal/desktop", "--method", `org.freedesktop.portal.Settings.${method}`,
        ...args]);

    test("answers its settings by both reading methods and signals a change", async () => {
        assert.match((await settings("ReadOne", APPEARANCE, "color-scheme")).stdout, /^\(<uint32 2>,\)/);
        assert.match((await settings("Read", APPEARANCE, "color-scheme")).stdout, /^\(<<uint32 2>>,\)/);
        await assert.rejects(settings("ReadOne", APPEARANCE, "accent-color"), /NotFound/);

        const monitor = spawn("gdbus", ["monitor", "--session", "--dest", "org.freedesktop.portal.Desktop"]);
        let seen = "";
        monitor.stdout.on("data", (chunk) => { seen += chunk; });
        try {
            await waitFor("the monitor to watch the portal", () => seen.includes("is owned by"));
            await portal.setColorScheme("dark");
            await waitFor("the change signal", () => /SettingChanged \('org.freedesktop.appearance', 'color-scheme', <uint32 1>\)/.test(seen));
        } finally {
            monitor.kill();
        }
        assert.match((await settings("ReadOne", APPEARANCE, "color-scheme")).stdout, /^\(<uint32 1>,\)/);
    });
});
