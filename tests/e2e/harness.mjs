// Starting and stopping the real program for the end-to-end tests, in two ways:
//
// - startApp: through WebKitWebDriver (started here on a free loopback port), so that the test can run
//   scripts in the shell page, click and type. The driver starts the program with --automation.
// - startAppDirect: as a person starts it, without automation, for what only the process itself
//   shows (a second start, the exit status).
//
// Both run the program under a small shell wrapper that writes its exit status to a file: the
// driver, not the test, is the program's parent, and the status is otherwise lost.

import { spawn } from "node:child_process";
import { chmodSync, closeSync, copyFileSync, openSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import webdriver from "selenium-webdriver";
import http from "selenium-webdriver/http/index.js";
import { isWaylandClient, onWayland } from "../support/desktop.mjs";
import { findInTree, isAlive, processTree } from "../support/proc.mjs";
import { waitFor, withTimeout } from "../support/wait.mjs";

export function corvaneBin() {
    const bin = process.env.CORVANE_BIN;
    if (!bin)
        throw new Error("CORVANE_BIN is not set: run the tests through tests/e2e/run.sh or ctest");
    return realpathSync(bin);
}

async function freePort() {
    const server = net.createServer();
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return port;
}

function writeWrapper(profile, name) {
    const statusFile = path.join(profile.root, `${name}.status`);
    const wrapper = path.join(profile.root, `${name}.sh`);
    writeFileSync(wrapper, `#!/bin/sh\n"$CORVANE_E2E_BIN" "$@"\nstatus=$?\necho "$status" > '${statusFile}'\nexit "$status"\n`);
    chmodSync(wrapper, 0o755);
    return { wrapper, statusFile };
}

function readStatus(statusFile) {
    try {
        const text = readFileSync(statusFile, "utf8").trim();
        return text === "" ? undefined : Number(text);
    } catch {
        return undefined;
    }
}

// The program's and the driver's output go to a log in the profile, which run.sh removes with the
// rest; a copy is kept beside the screenshots, for reading after a failed run.
function keepLog(profile, logFile) {
    const artifacts = process.env.CORVANE_E2E_ARTIFACTS;
    if (!artifacts)
        return;
    try {
        copyFileSync(logFile, path.join(artifacts, `${path.basename(profile.root)}-${path.basename(logFile)}`));
    } catch {
        // nothing was written
    }
}

// Ends every process of a tree that this test started: TERM first, KILL for what is left.
async function endTree(pids) {
    for (const signal of ["SIGTERM", "SIGKILL"]) {
        for (const pid of pids) {
            try {
                process.kill(pid, signal);
            } catch {
                // already gone
            }
        }
        const gone = await waitFor("processes to end", () => pids.every((pid) => !isAlive(pid)), { timeout: 5000 })
            .then(() => true, () => false);
        if (gone)
            return;
    }
}

// Starts the program under WebKitWebDriver with the profile's HOME and XDG folders. Resolves once the
// WebDriver session is open, that is once the main webview exists; the shell page may still be loading.
export async function startApp(profile, { name = "app" } = {}) {
    const bin = corvaneBin();
    const { wrapper, statusFile } = writeWrapper(profile, name);
    const env = { ...process.env, ...profile.env, CORVANE_E2E_BIN: bin };
    const port = await freePort();
    const logFile = path.join(profile.root, `${name}.driver.log`);
    const log = openSync(logFile, "a");
    const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
        env,
        stdio: ["ignore", log, log],
    });
    closeSync(log);
    const url = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver to answer", async () => (await fetch(`${url}/status`)).ok, { timeout: 10000 });
    const capabilities = new webdriver.Capabilities({
        "webkitgtk:browserOptions": { binary: wrapper, args: ["--automation"] },
    });
    let driver;
    try {
        driver = await webdriver.WebDriver.createSession(new http.Executor(new http.HttpClient(url)), capabilities);
    } catch (error) {
        driverProcess.kill("SIGKILL");
        const tail = readFileSync(logFile, "utf8").split("\n").slice(-20).join("\n");
        throw new Error(`WebDriver session did not start: ${error.message}\n--- driver log ---\n${tail}`);
    }
    const found = await waitFor("the program's process under the driver", () => findInTree(driverProcess.pid, bin), {
        timeout: 10000,
    });
    // A run on the Wayland compositor holds only if the program took it for its display: GTK
    // would fall back to an X server if one were reachable.
    if (onWayland) {
        await waitFor("the program to connect to the Wayland compositor", () => isWaylandClient(found.pid), {
            timeout: 10000,
        });
    }
    return {
        driver,
        pid: found.pid,
        profile,
        logFile,
        exitStatus: () => readStatus(statusFile),
        waitForExit: (options) =>
            waitFor("the program to exit", () => !isAlive(found.pid) && readStatus(statusFile) !== undefined, options)
                .then(() => readStatus(statusFile)),
        async stop() {
            const pids = processTree(found.pid).map((p) => p.pid);
            // Ending the session asks the driver to close the program; whatever still runs after
            // that (or when the program has already ended) is ended by pid.
            if (isAlive(found.pid))
                await withTimeout(driver.quit(), 5000, "the WebDriver session to end").catch(() => {});
            await endTree(pids);
            await endTree([driverProcess.pid]);
            keepLog(profile, logFile);
        },
    };
}

// Starts the program directly, as a person would, with the profile's folders. `exit` resolves with
// the exit status.
export function startAppDirect(profile, { args = [], name = "direct" } = {}) {
    const bin = corvaneBin();
    const logFile = path.join(profile.root, `${name}.log`);
    const log = openSync(logFile, "a");
    const child = spawn(bin, args, { env: { ...process.env, ...profile.env }, stdio: ["ignore", log, log] });
    closeSync(log);
    const exit = new Promise((resolve) => child.once("exit", (code, signal) => resolve(signal ? signal : code)));
    return {
        child,
        pid: child.pid,
        exit,
        logFile,
        async stop() {
            await endTree(processTree(child.pid).map((p) => p.pid));
            keepLog(profile, logFile);
        },
    };
}
