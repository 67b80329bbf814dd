#!/usr/bin/env node
// How long the shell page takes to open one service when its workspace holds 2,000 services:
// from the call of openService to the document that shows the result (the opened service
// "Active", the one it left "Warm"), with a host that answers at once. The page is drawn by
// the real view into a jsdom document. Beside it, the floor of the same run: the same document
// engine and renderer committing one changed text node.
//
//   node bench/shell/open_service.bench.mjs [--services N] [--opens N]
//   (or: npm run bench, in shell/)
//
// Prints medians of wall time and of the processor time the process used meanwhile (wall time
// grows with whatever else the machine runs); nothing passes or fails. A frame is 16 ms.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { setImmediate } from "node:timers";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const shellDir = join(here, "../../shell");
const requireFromShell = createRequire(join(shellDir, "package.json"));

function option(name, fallback) {
    const at = process.argv.indexOf(`--${name}`);
    return at > 0 ? Number(process.argv[at + 1]) : fallback;
}
const SERVICES = option("services", 2000);
const OPENS = option("opens", 201);
const WARMUP = 50;

let esbuild, JSDOM;
try {
    esbuild = requireFromShell("esbuild");
    ({ JSDOM } = requireFromShell("jsdom"));
} catch {
    console.error("open_service.bench: run `npm ci` in shell/ first (tools/install-deps does)");
    process.exit(2);
}

// ----- a document for the page ---------------------------------------------------------------

const dom = new JSDOM("<!doctype html><html lang=\"en\"><head></head><body></body></html>", {
    pretendToBeVisual: true,
});
for (const name of [
    "window",
    "document",
    "navigator",
    "Node",
    "Element",
    "HTMLElement",
    "HTMLInputElement",
    "Event",
    "KeyboardEvent",
    "requestAnimationFrame",
    "cancelAnimationFrame",
]) {
    Object.defineProperty(globalThis, name, { value: dom.window[name], configurable: true, writable: true });
}

// ----- the page's own modules, bundled as the build bundles them -----------------------------

const harness = `
import { h, render } from "preact";
import { useState, useLayoutEffect } from "preact/hooks";
import { ShellController } from "./controller";
import { App } from "./view/App";
export { h, render, useState, useLayoutEffect, ShellController, App };
`;
const bundled = await esbuild.build({
    stdin: { contents: harness, resolveDir: join(shellDir, "src"), loader: "tsx", sourcefile: "bench-harness.tsx" },
    bundle: true,
    write: false,
    format: "esm",
    platform: "neutral",
    jsx: "automatic",
    jsxImportSource: "preact",
    loader: { ".css": "empty" },
    logLevel: "error",
});
const workDir = await mkdtemp(join(tmpdir(), "corvane-shell-bench-"));
const modulePath = join(workDir, "harness.mjs");
await writeFile(modulePath, bundled.outputFiles[0].text);
const page = await import(pathToFileURL(modulePath).href);
await rm(workDir, { recursive: true, force: true });

// ----- a host that answers at once ------------------------------------------------------------

function configWith(count) {
    const services = [];
    for (let i = 0; i < count; i++) {
        services.push({
            id: `service-${i}`,
            workspaceId: "work",
            name: `Service ${String(i).padStart(4, "0")}`,
            url: `https://service-${i}.example/`,
            iconText: "SV",
            color: "#2f6fed",
            unreadCount: i % 7,
            sortOrder: i,
            hibernation: { suspendAfterSeconds: 3600, keepWarm: false },
        });
    }
    return {
        version: 1,
        activeWorkspaceId: "work",
        activeServiceId: "service-0",
        workspaces: [{ id: "work", name: "Work", color: "#2f6fed" }],
        services,
        settings: {
            launchServicesOnStart: false,
            backgroundMode: true,
            resource: { globalSuspendAfterSeconds: 3600, warmServiceLimit: 1, destroyOnWorkspaceSwitch: true },
            cloudSync: { enabled: false, endpoint: null, syncWorkspaceMetadataOnly: true },
            security: { localSessionBoundary: "one data store per service", sensitiveDataPolicy: "none" },
        },
    };
}

const config = configWith(SERVICES);
const snapshot = (id, status) => ({ id, label: `svc_${id}`, status, coldStart: false, dataDir: `/tmp/${id}`, timestampMs: Date.now() });
globalThis.__corvane__ = {
    invoke(command, args) {
        switch (command) {
            case "load_config":
                return Promise.resolve(structuredClone(config));
            case "show_service":
                return Promise.resolve(snapshot(args.launch.id, "active-warm"));
            case "park_service":
                return Promise.resolve(snapshot(args.id, "warm-hidden"));
            case "hibernate_service":
                return Promise.resolve(snapshot(args.id, "cold"));
            default:
                return Promise.resolve(null);
        }
    },
};

const settle = () => new Promise((resolve) => setImmediate(resolve));

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// ----- the page with 2,000 services -----------------------------------------------------------

const root = document.createElement("div");
document.body.append(root);
const controller = new page.ShellController({ keyTarget: new EventTarget(), createSizeObserver: () => undefined });
let t = performance.now();
page.render(page.h(page.App, { controller }), root);
await controller.start();
await controller.whenRendered();
const firstDraw = performance.now() - t;
const buttons = root.querySelectorAll(".service-list > button");
if (buttons.length !== SERVICES) throw new Error(`expected ${SERVICES} service buttons, found ${buttons.length}`);

const openTimes = [];
const openCpu = [];
for (let i = 0; i < WARMUP + OPENS; i++) {
    // Spread over the list so that each open leaves and reaches different rows.
    const index = (i * 7919 + 1) % SERVICES;
    const service = controller.state.config.services[index];
    t = performance.now();
    const cpu = process.cpuUsage();
    await controller.openService(service);
    await controller.whenRendered();
    const elapsed = performance.now() - t;
    const used = process.cpuUsage(cpu);
    const row = buttons[index];
    if (!row.classList.contains("active") || !row.querySelector("small").textContent.endsWith("Active"))
        throw new Error(`service ${index} is not drawn active`);
    if (i >= WARMUP) {
        openTimes.push(elapsed);
        openCpu.push((used.user + used.system) / 1000);
    }
    // The warm-limit hibernation that the open started is not part of the open.
    await settle();
}

// ----- the floor: one text node through the same renderer --------------------------------------

const floorRoot = document.createElement("div");
document.body.append(floorRoot);
let bump;
let committed;
function Counter() {
    const [n, setN] = page.useState(0);
    bump = () => setN((x) => x + 1);
    page.useLayoutEffect(() => committed?.());
    return page.h("p", null, String(n));
}
page.render(page.h(Counter, null), floorRoot);
const floorTimes = [];
for (let i = 0; i < WARMUP + OPENS; i++) {
    t = performance.now();
    await new Promise((resolve) => {
        committed = resolve;
        bump();
    });
    if (i >= WARMUP) floorTimes.push(performance.now() - t);
}

controller.dispose();

const ms = (v) => `${v.toFixed(2)} ms`;
console.log(`shell page, ${SERVICES} services in one workspace, ${OPENS} opens (jsdom ${requireFromShell("jsdom/package.json").version}, node ${process.version})`);
console.log(`  first draw after start-up          ${ms(firstDraw)}`);
console.log(`  open, call to committed DOM        median ${ms(median(openTimes))}   (p90 ${ms(openTimes.sort((a, b) => a - b)[Math.floor(openTimes.length * 0.9)])})`);
console.log(`  the same, processor time used      median ${ms(median(openCpu))}   (what other load on the machine does not inflate)`);
console.log(`  floor: one text node committed     median ${ms(median(floorTimes))}`);
console.log(`  goal: an open under one frame (16 ms)`);
process.exit(0);
