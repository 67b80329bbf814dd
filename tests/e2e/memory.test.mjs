// Hibernation gives resources back: after "Cold All" the processes of the services that were open
// exit, and the memory of the program's whole process tree returns to within 10 % of what it was
// before any service was opened.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { makeProfile, testConfig } from "../support/profile.mjs";
import { describeTree, processTree, treePss } from "../support/proc.mjs";
import { startTestServer } from "../support/server.mjs";
import { delay, waitFor } from "../support/wait.mjs";
import { startApp } from "./harness.mjs";
import { clickToolbar, openService, sidebar, waitForShell } from "./shell.mjs";

const MiB = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

// The tree's PSS once it has settled: sampled until two samples a quarter second apart agree within
// 2 %, so a figure is not taken in the middle of a start-up or a teardown.
async function settledPss(pid) {
    let previous = treePss(pid);
    return waitFor("the process tree's memory to settle", async () => {
        await delay(250);
        const current = treePss(pid);
        const stable = Math.abs(current.total - previous.total) <= previous.total * 0.02
            && current.processes.length === previous.processes.length;
        previous = current;
        return stable && current;
    }, { timeout: 30000, interval: 0 });
}

describe("Cold All", () => {
    const profile = makeProfile("memory");
    const names = ["Alpha", "Beta", "Gamma"];
    let server;
    let app;

    before(async () => {
        server = await startTestServer();
        profile.writeConfig(testConfig(names.map((name) => ({
            id: name.toLowerCase(), name, url: server.url(`/svc?sid=${name.toLowerCase()}`),
        }))));
        app = await startApp(profile);
        await waitForShell(app.driver);
    });
    after(async () => {
        await app?.stop();
        await server?.close();
    });

    test("ends the services' processes and gives their memory back", async (t) => {
        const baseline = await settledPss(app.pid);
        const baselinePids = new Set(baseline.processes.map((p) => p.pid));

        for (const name of names) {
            await openService(app.driver, name);
            await server.waitForRequest(`${name}'s page to load`, "/svc", { sid: name.toLowerCase() });
        }
        // Three live services (the warm limit is 3): their web and network processes are in the tree.
        const open = await settledPss(app.pid);
        const added = open.processes.filter((p) => !baselinePids.has(p.pid));
        assert.ok(added.length >= names.length,
            `each open service adds processes; before: ${describeTree(baseline.processes)}; now: ${describeTree(open.processes)}`);
        assert.ok(open.total > baseline.total, `memory with services ${MiB(open.total)} > ${MiB(baseline.total)}`);

        await clickToolbar(app.driver, "Cold All");
        await waitFor("every service to show Cold", async () =>
            (await sidebar(app.driver)).services.every((s) => s.status === "Cold"));
        const addedPids = added.map((p) => p.pid);
        await waitFor("the services' processes to exit", () => {
            const alive = new Set(processTree(app.pid).map((p) => p.pid));
            return addedPids.every((pid) => !alive.has(pid));
        }, { timeout: 20000 }).catch((error) => {
            throw new Error(`${error.message}; tree now: ${describeTree(treePss(app.pid).processes)}`);
        });

        let last;
        // At most 10 % above the figure before the services. PSS shares library pages with
        // every other process that maps them, so other WebKit programs starting beside this
        // one can take the tree well below that figure: lower is not a failure.
        await waitFor("memory to return to within 10 % of the figure before the services", async () => {
            last = await settledPss(app.pid);
            return last.total <= baseline.total * 1.1;
        }, { timeout: 30000 }).catch((error) => {
            throw new Error(`${error.message}: before ${MiB(baseline.total)} [${describeTree(baseline.processes)}], ` +
                `with services ${MiB(open.total)}, after Cold All ${MiB(last.total)} [${describeTree(last.processes)}]`);
        });
        t.diagnostic(`PSS of the tree: before ${MiB(baseline.total)} (${baseline.processes.length} processes), ` +
            `with ${names.length} services ${MiB(open.total)} (${open.processes.length}), ` +
            `after Cold All ${MiB(last.total)} (${last.processes.length})`);
        assert.equal(last.processes.length, baseline.processes.length, describeTree(last.processes));
    });
});
