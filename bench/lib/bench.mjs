// The resource benchmarks: Corvane against the engine's floor, and its memory against a peer (a
// Chromium run as a Chromium-based hub runs its services), measured in the same run on the same
// display and session bus. bench/run starts this under a private D-Bus session and Xvfb.
//
//   node bench/lib/bench.mjs BUILD_DIR [--runs N] [--switches N] [--cycles N] [--settle MS]
//        [--messages N] [--message-every MS] [--phases startup,memory,cycles,latency,messages,titles,day]
//        [--out FILE] [--quick]
//
// Figures are printed as a table and written as JSON; goals are printed beside them and never
// decide the exit status.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeProfile } from '../../tests/support/profile.mjs';
import { BadgeWatch, BusLog, CorvaneSession, benchProfile } from './corvane.mjs';
import { Floor } from './floor.mjs';
import { ChromiumHub, NOT_IN_A_HUB, chromiumBinary, chromiumProcessType, chromiumVersion, outsideSockets } from './peer.mjs';
import { killTree, processTree, settledPss, sleep, waitTreeSize } from './proc.mjs';
import { dayGoals, dayPhase } from './day.mjs';
import { restCpu } from './rest.mjs';
import { startServer } from './server.mjs';
import { median, quantile, round1 } from './stats.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '..', '..');
const wall = () => performance.timeOrigin + performance.now();

function parseArgs(argv) {
    const options = {
        build: null,
        runs: 7,
        switches: 30,
        cycles: 100,
        settleMs: 4000,
        restMs: 30000,
        coldAllWaitMs: 5000,
        messages: 24,
        messageEveryMs: 5000,
        daySampleMs: 5000,
        quick: false,
        phases: ['startup', 'memory', 'cycles', 'latency', 'messages', 'titles', 'day'],
        out: path.join(top, 'bench', 'results', 'latest.json'),
    };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
            return argv[++i];
        };
        if (a === '--runs') options.runs = Number(value());
        else if (a === '--switches') options.switches = Number(value());
        else if (a === '--cycles') options.cycles = Number(value());
        else if (a === '--settle') options.settleMs = Number(value());
        else if (a === '--rest') options.restMs = Number(value());
        else if (a === '--messages') options.messages = Number(value());
        else if (a === '--message-every') options.messageEveryMs = Number(value());
        else if (a === '--phases') options.phases = value().split(',');
        else if (a === '--out') options.out = path.resolve(value());
        else if (a === '--quick') {
            Object.assign(options, { quick: true, restMs: 10000, runs: 3, switches: 10, cycles: 5, settleMs: 2500, messages: 6,
                daySampleMs: 3000 });
        }
        else if (!a.startsWith('--') && !options.build) options.build = path.resolve(a);
        else throw new Error(`unknown argument ${a}`);
    }
    if (!options.build) throw new Error('usage: bench.mjs BUILD_DIR [options]');
    return options;
}

function log(text) {
    process.stderr.write(`[bench] ${text}\n`);
}

function commandOutput(command, args) {
    try {
        return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    } catch {
        return null;
    }
}

function machine(build) {
    const osRelease = fs.readFileSync('/etc/os-release', 'utf8');
    const cache = fs.existsSync(path.join(build, 'CMakeCache.txt'))
        ? fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8')
        : '';
    const dirty = commandOutput('git', ['-C', top, 'status', '--porcelain', '--untracked-files=no']);
    return {
        os: /^PRETTY_NAME="?([^"\n]*)"?/m.exec(osRelease)?.[1] ?? 'unknown',
        kernel: os.release(),
        cpu: os.cpus()[0]?.model ?? 'unknown',
        cores: os.cpus().length,
        memoryGiB: Math.round(os.totalmem() / 2 ** 30),
        display: 'Xvfb (software rendering, no GPU)',
        webkitgtk: commandOutput('dpkg-query', ['-W', '-f=${Version}', 'libwebkit2gtk-4.1-0']),
        gtk: commandOutput('dpkg-query', ['-W', '-f=${Version}', 'libgtk-3-0']),
        buildType: /^CMAKE_BUILD_TYPE:\w+=(.*)$/m.exec(cache)?.[1] || 'unknown',
        commit: (commandOutput('git', ['-C', top, 'rev-parse', '--short', 'HEAD']) ?? 'unknown') + (dirty ? '+changes' : ''),
        date: new Date().toISOString(),
    };
}

// A home for the floor like the program's: its default context's data lands there.
function floorHome(label) {
    const profile = makeProfile(label);
    return { dataDir: path.join(profile.root, 'services'), env: { ...process.env, ...profile.env } };
}

// Six services on the local server, heavy and light in turn.
const SERVICE_COUNT = 6;

function benchServices(server) {
    return Array.from({ length: SERVICE_COUNT }, (_, i) => i + 1).map((n) => {
        const kind = n % 2 ? 'heavy' : 'light';
        const id = `svc-${n}`;
        return { id, name: `${kind === 'heavy' ? 'Heavy' : 'Light'} ${n}`, kind, url: server.url(kind, id) };
    });
}

const summary = (values) => ({
    median: round1(median(values)),
    p95: round1(quantile(values, 0.95)),
    min: round1(values.length ? Math.min(...values) : null),
    max: round1(values.length ? Math.max(...values) : null),
    n: values.length,
});

// ---------------------------------------------------------------------------------------------
// Start-up: process start to the page showing what it loaded, interleaved floor / Corvane.

async function startupPhase(ctx) {
    const { options, bins } = ctx;
    const floorTimes = [];
    const corvaneTimes = [];
    const floorExec = [];
    let floorIdle = null;
    let corvaneIdle = null;
    const watch = bins.corvane ? await BadgeWatch.start() : null;
    const floorProfile = floorHome('floor-start');
    try {
        // One run of each first, not counted: it fills the caches of the disk and the engine.
        for (let run = -1; run < options.runs; run++) {
            const last = run === options.runs - 1;
            const floor = Floor.start(bins.floor, floorProfile);
            const started = floor.spawnedAt;
            const loaded = await floor.waitEvent('load-finished', 'main');
            const began = await floor.waitEvent('start', '');
            if (run >= 0) {
                floorTimes.push(loaded.at - started);
                floorExec.push(began.at - started);
            }
            if (last) {
                await sleep(options.settleMs);
                floorIdle = await settledPss(floor.pid);
            }
            await floor.stop();

            if (bins.corvane) {
                const since = wall();
                const child = spawn(bins.corvane, [], {
                    env: ctx.profile.fullEnv,
                    stdio: ['ignore', 'ignore', 'pipe'],
                });
                let stderr = '';
                child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
                let shown;
                try {
                    shown = await watch.next(since);
                } catch (error) {
                    await killTree(child.pid);
                    throw new Error(`${error.message}; corvane said: ${stderr}`);
                }
                if (run >= 0) corvaneTimes.push(shown - since);
                if (last) {
                    await sleep(options.settleMs);
                    corvaneIdle = await settledPss(child.pid);
                }
                await killTree(child.pid);
            }
            log(`start-up run ${run < 0 ? 'warm-up' : run + 1}: floor ${round1(floorTimes.at(-1) ?? 0)} ms, `
                + `corvane ${round1(corvaneTimes.at(-1) ?? 0)} ms`);
        }
    } finally {
        watch?.stop();
    }
    const timeline = bins.corvane ? await startupTimeline(ctx) : null;
    ctx.results.startup = {
        corvaneBusTimeline: timeline,
        floorMs: summary(floorTimes),
        floorExecMs: summary(floorExec),
        corvaneMs: bins.corvane ? summary(corvaneTimes) : null,
        samples: { floor: floorTimes.map(round1), corvane: corvaneTimes.map(round1) },
        // The same programs started plainly (no automation), a few seconds after start-up.
        idlePss: { floor: floorIdle, corvane: corvaneIdle },
    };
}

// One more plain start with the whole session bus logged: the program's first messages, its
// application name, its tray and the badge, in ms from the spawn. Not counted in the figures.
async function startupTimeline(ctx) {
    const log = await BusLog.start();
    const watch = await BadgeWatch.start();
    try {
        const since = wall();
        const child = spawn(ctx.bins.corvane, [], { env: ctx.profile.fullEnv, stdio: ['ignore', 'ignore', 'ignore'] });
        const shown = await watch.next(since);
        await sleep(300);
        await killTree(child.pid);
        // The program's connection is the one that sent the first Hello after the spawn.
        const hello = log.messages.find((m) => m.at >= since && m.member === 'Hello');
        const replies = log.messages.filter((m) => m.at >= since && m.type === 'method return'
            && m.sender === 'org.freedesktop.DBus');
        const names = new Set();
        if (hello) {
            if (hello.sender.startsWith(':')) names.add(hello.sender);
            const reply = replies.find((m) => m.at >= hello.at);
            if (reply) names.add(reply.destination);
        }
        const events = [];
        for (const m of log.messages) {
            if (m.at < since || m.at > shown + 1) continue;
            if (m.type === 'method return' || m.type === 'error') continue;
            if (!names.has(m.sender) && !(m === hello)) continue;
            events.push({ ms: round1(m.at - since), type: m.type, to: m.destination, call: `${m.interface}.${m.member}` });
        }
        return { badgeMs: round1(shown - since), events };
    } finally {
        log.stop();
        watch.stop();
    }
}

// ---------------------------------------------------------------------------------------------
// Memory: PSS of the whole process tree at 0, 1, 3 and 6 live service webviews.

const COUNTS = [1, 3, 6];

// What the hub's own processes may take at rest beyond the floor's, in ms of processor time per
// minute: two clock ticks (10 ms each) over the reading, about the smallest difference it shows.
const restMargin = (seconds) => Math.round(((2 * 10) / seconds) * 60);

// Growth in percent between the middle and the last hibernation cycle that still counts as flat:
// about what two readings of the same idle program differ by.
const FLAT_PERCENT = 1;
// What hibernating everything may leave over the shell alone, in percent, and how many points
// more than the floor's the growth over the cycles may be: the engine's own share of a cycle
// is the floor's growth, and the point above it is the readings' noise.
const COLD_ALL_PERCENT = 2;
const GROWTH_OVER_FLOOR_POINTS = 1;

async function floorMemory(ctx) {
    const { options, bins, services, server } = ctx;
    const floor = Floor.start(bins.floor, floorHome('floor-memory'));
    const out = { points: {} };
    try {
        await floor.waitEvent('load-finished', 'main');
        await sleep(options.settleMs);
        out.points[0] = await settledPss(floor.pid);
        const baseline = out.points[0].processes;
        let open = 0;
        for (const count of COUNTS) {
            while (open < count) {
                const s = services[open];
                const since = Date.now();
                await floor.add(s.url);
                await server.waitBeacon(s.id, since);
                open++;
            }
            await sleep(options.settleMs);
            out.points[count] = await settledPss(floor.pid);
            log(`floor with ${count} webviews: ${out.points[count].mib} MiB`);
        }
        out.rest = await restCpu(floor.pid, options.restMs);
        floor.send('close-all');
        await sleep(options.coldAllWaitMs);
        out.afterCloseAll = await settledPss(floor.pid);
        out.afterCloseAll.processesLeftOver = out.afterCloseAll.processes - baseline;
    } finally {
        await floor.stop();
    }
    return out;
}

async function corvaneMemory(ctx) {
    const { options, bins, services, server } = ctx;
    const session = await CorvaneSession.start(ctx.profile);
    const out = { points: {} };
    try {
        await session.ready(services.length);
        await sleep(options.settleMs);
        out.points[0] = await settledPss(session.pid);
        const baseline = out.points[0].processes;
        const bounds = await session.viewportBounds();
        let open = 0;
        for (const count of COUNTS) {
            while (open < count) {
                const s = services[open];
                const since = Date.now();
                const runtime = await session.invoke('show_service', {
                    launch: { id: s.id, name: s.name, url: s.url, bounds },
                });
                if (runtime?.status !== 'active-cold') throw new Error(`show_service ${s.id} answered ${runtime?.status}`);
                await server.waitBeacon(s.id, since);
                open++;
            }
            await sleep(options.settleMs);
            out.points[count] = await settledPss(session.pid);
            log(`corvane with ${count} services: ${out.points[count].mib} MiB`);
        }
        // Nobody touches the page now: what the hub's own processes do with six services live
        // (their title watching, notification and download handlers, process watch) shows here.
        out.rest = await restCpu(session.pid, options.restMs);
        await session.clickAction('Cold All');
        await sleep(options.coldAllWaitMs);
        out.afterColdAll = await settledPss(session.pid);
        out.afterColdAll.processesLeftOver = out.afterColdAll.processes - baseline;
    } finally {
        await session.stop();
    }
    return out;
}

// The peer: the browser with its own window on a blank page (the hub's own window), then 1, 3
// and 6 service windows, each service on its own loopback host and in its own profile folder.
async function peerMemory(ctx) {
    const { options, bins, services, server } = ctx;
    const home = makeProfile('peer-memory');
    const since = Date.now();
    const hub = ChromiumHub.start(bins.chromium, {
        root: home.root,
        userDataDir: path.join(home.root, 'chromium'),
        env: { ...process.env, ...home.env },
        uiUrl: server.url('blank', 'peer-hub'),
    });
    const out = { points: {} };
    const outside = new Set();
    const read = async () => {
        const reading = await settledPss(() => hub.roots(), { kindOf: chromiumProcessType, excludeKinds: NOT_IN_A_HUB });
        for (const socket of outsideSockets(hub.roots())) outside.add(socket);
        return reading;
    };
    const firstRequest = server.requests.length;
    try {
        await server.waitBeacon('peer-hub', since);
        await sleep(options.settleMs);
        out.points[0] = await read();
        let open = 0;
        for (const count of COUNTS) {
            while (open < count) {
                const s = services[open];
                const at = Date.now();
                await hub.addService(server.url(s.kind, s.id, open + 1));
                await server.waitBeacon(s.id, at);
                open++;
            }
            await sleep(options.settleMs);
            out.points[count] = await read();
            log(`${ctx.peer.version} with ${count} service windows: ${out.points[count].mib} MiB`);
        }
    } finally {
        await hub.stop();
    }
    // Each service's pages came to its own host, and nothing in the tree had a socket open to
    // any address but loopback at the readings.
    const hosts = {};
    for (const r of server.requests.slice(firstRequest)) {
        if (r.path === '/light' || r.path === '/heavy') hosts[r.id] = [...new Set([...(hosts[r.id] ?? []), r.host])];
    }
    out.hostsByService = hosts;
    out.outsideSockets = [...outside];
    out.processesLeftOver = hub.leftovers().length;
    if (out.outsideSockets.length) log(`warning: the peer had sockets beyond loopback: ${out.outsideSockets.join(', ')}`);
    if (out.processesLeftOver) log(`warning: ${out.processesLeftOver} of the peer's processes outlived it`);
    return out;
}

async function memoryPhase(ctx) {
    // One program at a time: the floor, Corvane, then the peer, each ended before the next starts.
    const floor = await floorMemory(ctx);
    const corvane = ctx.bins.corvane ? await corvaneMemory(ctx) : null;
    ctx.results.memory = { floor, corvane };
    if (ctx.bins.chromium) {
        ctx.results.peers = { chromium: { ...ctx.peer, memory: await peerMemory(ctx) } };
    }
}

// ---------------------------------------------------------------------------------------------
// Hibernation: repeated open, park, hibernate through the page; PSS after the first cycle, the
// middle one and the last, each measured once the closed services' processes are gone. Growth
// from the first to the last shows a leak; the second half shows whether it has stopped.

// The floor through the same cycles: two webviews added (their pages loaded), then both closed.
// Its growth is the engine's own per-webview cost, which Corvane's includes.
async function floorCycles(ctx, mid) {
    const { options, bins, services, server } = ctx;
    const floor = Floor.start(bins.floor, floorHome('floor-cycles'));
    const out = {};
    try {
        await floor.waitEvent('load-finished', 'main');
        await sleep(options.settleMs);
        const baseline = (await settledPss(floor.pid)).processes;
        const measure = async () => {
            await waitTreeSize(floor.pid, baseline);
            await sleep(options.coldAllWaitMs);
            return settledPss(floor.pid);
        };
        for (let cycle = 0; cycle < options.cycles; cycle++) {
            for (const s of [services[(2 * cycle) % services.length], services[(2 * cycle + 1) % services.length]]) {
                const since = Date.now();
                await floor.add(s.url);
                await server.waitBeacon(s.id, since);
            }
            floor.send('close-all');
            if (cycle === 0) out.afterFirst = await measure();
            if (cycle + 1 === mid && mid > 1 && mid < options.cycles) out.afterMid = await measure();
        }
        out.afterLast = await measure();
        out.afterMid ??= mid >= options.cycles ? out.afterLast : out.afterFirst;
    } finally {
        await floor.stop();
    }
    const growth = (from, to) => round1(((to.mib - from.mib) / from.mib) * 100);
    out.growthPercent = growth(out.afterFirst, out.afterLast);
    out.growthFirstToMidPercent = growth(out.afterFirst, out.afterMid);
    out.growthMidToLastPercent = growth(out.afterMid, out.afterLast);
    log(`floor cycles: ${out.afterFirst.mib} / ${out.afterMid.mib} / ${out.afterLast.mib} MiB`);
    return out;
}

async function cyclesPhase(ctx) {
    const { options, bins, services, server } = ctx;
    if (!bins.corvane) return;
    const mid = Math.max(1, Math.round(options.cycles / 2));
    const floor = await floorCycles(ctx, mid);
    const session = await CorvaneSession.start(ctx.profile);
    const out = { cycles: options.cycles, midCycle: mid, floor };
    try {
        await session.ready(services.length);
        await sleep(options.settleMs);
        const baseline = (await settledPss(session.pid)).processes;
        out.shellAlone = await settledPss(session.pid);
        const measure = async () => {
            await waitTreeSize(session.pid, baseline);
            await sleep(options.coldAllWaitMs);
            return settledPss(session.pid);
        };
        for (let cycle = 0; cycle < options.cycles; cycle++) {
            // Open A, then B (which parks A), then Cold All: each cycle opens two services, parks
            // one live webview and hibernates both, across all six services in turn.
            const a = services[(2 * cycle) % services.length];
            const b = services[(2 * cycle + 1) % services.length];
            await session.hibernationCycle(server, a, b);
            if (cycle === 0) out.afterFirst = await measure();
            if (cycle + 1 === mid && mid > 1 && mid < options.cycles) out.afterMid = await measure();
            if ((cycle + 1) % 10 === 0) log(`hibernation cycle ${cycle + 1} of ${options.cycles}`);
        }
        out.afterLast = await measure();
        out.afterMid ??= mid >= options.cycles ? out.afterLast : out.afterFirst;
        const growth = (from, to) => round1(((to.mib - from.mib) / from.mib) * 100);
        out.growthPercent = growth(out.afterFirst, out.afterLast);
        out.growthFirstToMidPercent = growth(out.afterFirst, out.afterMid);
        out.growthMidToLastPercent = growth(out.afterMid, out.afterLast);
    } finally {
        await session.stop();
    }
    ctx.results.cycles = out;
}

// ---------------------------------------------------------------------------------------------
// Latency: warm switches measured inside the page; cold starts from the click (Corvane) or the
// add command (floor) to the service page's load event, interleaved between the two programs.

async function latencyPhase(ctx) {
    const { options, bins, services, server } = ctx;
    const floor = Floor.start(bins.floor, floorHome('floor-latency'));
    const session = bins.corvane ? await CorvaneSession.start(ctx.profile) : null;
    const out = { warm: null, floorWarm: null, bridge: null, cold: {} };
    try {
        await floor.waitEvent('load-finished', 'main');
        if (session) await session.ready(services.length, { record: true });

        {
            // The floor's warm switch: two heavy pages live, `show` of the hidden one, from the
            // command to the floor having shown it (and, separately, the GTK calls alone).
            const ids = [];
            for (const s of [services[0], services[2]]) {
                const since = Date.now();
                ids.push((await floor.add(s.url)).id);
                await server.waitBeacon(s.id, since);
            }
            await sleep(1000);
            const times = [];
            const calls = [];
            for (let i = -2; i < options.switches; i++) {
                const id = ids[i % 2 === 0 ? 0 : 1];
                const sent = wall();
                floor.send(`show ${id}`);
                const shown = await floor.waitEvent('shown', id);
                if (i >= 0) {
                    times.push(shown.at - sent);
                    calls.push(shown.took);
                }
                await sleep(150);
            }
            out.floorWarm = { ms: summary(times), showCallsMs: summary(calls) };
            floor.send('close-all');
            await sleep(2000);
        }

        if (session) {
            // Warm switch between two heavy services, both live.
            const [a, b] = [services[0], services[2]];
            for (const s of [a, b]) {
                const since = Date.now();
                await session.clickService(s.name);
                await server.waitBeacon(s.id, since);
            }
            await sleep(1000);
            const times = [];
            const parts = { visibleMs: [], clickHandlerMs: [], showMs: [], parkMs: [] };
            const statuses = {};
            for (let i = -2; i < options.switches; i++) {
                const target = i % 2 === 0 ? a : b;
                const r = await session.timedSwitch(target.name, target.id);
                if (r.error) throw new Error(`warm switch to ${target.id}: ${r.error}`);
                if (i >= 0) {
                    if (r.ms !== null) times.push(r.ms);
                    for (const k of Object.keys(parts)) if (r[k] !== null) parts[k].push(r[k]);
                    statuses[r.status] = (statuses[r.status] || 0) + 1;
                }
                await sleep(150);
            }
            const rt = await session.bridgeRoundTrips(Math.max(30, options.switches));
            out.warm = {
                bridgeObserved: Boolean(session.recording),
                ms: summary(times),
                parts: Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, summary(v)])),
                statuses,
            };
            out.bridge = { storageLocationsMs: summary(Array.isArray(rt) ? rt : []) };
            await session.clickAction('Cold All');
            await session.waitServiceClass(b.name, 'cold');
            await sleep(2000);
        }

        // Each cold start begins once the other program's closed processes have gone, and a
        // little after: neither program's start shares the cores with the other's teardown.
        const floorBaseline = processTree(floor.pid).length;
        const corvaneBaseline = session ? processTree(session.pid).length : 0;
        for (const kind of ['light', 'heavy']) {
            const s = services.find((x) => x.kind === kind);
            const floorTimes = [];
            const floorEngineTimes = [];
            const corvaneTimes = [];
            const statuses = {};
            for (let i = -1; i < options.switches; i++) {
                // The floor: from the add command to the page's load event.
                const sent = Date.now();
                const { id } = await floor.add(s.url);
                const beacon = await server.waitBeacon(s.id, sent);
                const finished = await floor.waitEvent('load-finished', id);
                floor.send(`close ${id}`);
                await floor.waitEvent('closed', id);
                if (i >= 0) {
                    floorTimes.push(beacon.loadedAt - sent);
                    floorEngineTimes.push(finished.at - sent);
                }
                await waitTreeSize(floor.pid, floorBaseline, 5000);
                await sleep(600);
                if (session) {
                    // Corvane: from the click in the list to the page's load event. The click
                    // comes a moment after the WebDriver call that sets it up has been answered,
                    // so that no driver traffic runs through the program during the start (the
                    // floor's command, on its standard input, has none either).
                    const since = Date.now();
                    await session.clickServiceSoon(s.name);
                    const loaded = await server.waitBeacon(s.id, since);
                    const clickedAt = await session.lastClickAt();
                    await session.waitServiceClass(s.name, 'active');
                    const status = await session.lastShowStatus(s.id);
                    await session.clickAction('Hibernate');
                    await session.waitServiceClass(s.name, 'cold');
                    if (i >= 0) {
                        corvaneTimes.push(loaded.loadedAt - clickedAt);
                        statuses[status] = (statuses[status] || 0) + 1;
                    }
                    await waitTreeSize(session.pid, corvaneBaseline, 5000);
                    await sleep(600);
                }
            }
            out.cold[kind] = {
                floorMs: summary(floorTimes),
                floorEngineLoadFinishedMs: summary(floorEngineTimes),
                corvaneMs: session ? summary(corvaneTimes) : null,
                statuses,
            };
            log(`cold start ${kind}: floor ${out.cold[kind].floorMs.median} ms, corvane ${out.cold[kind].corvaneMs?.median} ms`);
        }
    } finally {
        await floor.stop();
        await session?.stop();
    }
    ctx.results.latency = out;
}

// ---------------------------------------------------------------------------------------------
// Messages: one chat page in view that gets a message every few seconds (a line added, the count
// in its title raised), as a chat service does all day. The processor time of the hub's own
// processes per message, against the floor showing the same page; in Corvane the page is a
// configured service, opened by a click, so that its title reaches the count, the sidebar, the
// badge and the saved configuration as in use.

async function messagesPhase(ctx) {
    const { options, bins, server } = ctx;
    const ms = options.messageEveryMs * options.messages;
    const url = `${server.url('chat', 'chat')}&every=${options.messageEveryMs}`;
    const perMessage = (cpu) => ({
        seconds: cpu.seconds,
        mainMs: round1(cpu.mainMs / options.messages),
        hubMs: round1(cpu.hubMs / options.messages),
        treeMs: round1(cpu.treeMs / options.messages),
    });
    const out = { everyMs: options.messageEveryMs, messages: options.messages };
    const floor = Floor.start(bins.floor, floorHome('floor-messages'));
    try {
        await floor.waitEvent('load-finished', 'main');
        const since = Date.now();
        await floor.add(url);
        await server.waitBeacon('chat', since);
        await sleep(options.settleMs);
        out.floor = perMessage(await restCpu(floor.pid, ms));
        log(`messages, floor: ${out.floor.mainMs} ms main process, ${out.floor.hubMs} ms hub per message`);
    } finally {
        await floor.stop();
    }
    if (bins.corvane) {
        const profile = benchProfile([{ id: 'chat', name: 'Chat', kind: 'light', url }]);
        const session = await CorvaneSession.start(profile);
        try {
            await session.ready(1);
            const since = Date.now();
            await session.clickService('Chat');
            await server.waitBeacon('chat', since);
            await sleep(options.settleMs);
            out.corvane = perMessage(await restCpu(session.pid, ms));
            log(`messages, corvane: ${out.corvane.mainMs} ms main process, ${out.corvane.hubMs} ms hub per message`);
        } finally {
            await session.stop();
        }
    }
    ctx.results.messages = out;
}

// ---------------------------------------------------------------------------------------------
// The table.

// ---------------------------------------------------------------------------------------------
// A page that changes its title a thousand times a second: what the hub's own processes take
// while it does, per thousand title changes, in the floor (which only receives them) and in
// Corvane (which reads counts from them for the sidebar and the badge).

// The reading starts this long after the page's load, lasts TITLE_READ_MS, and the page floods
// for a second longer than both.
const TITLE_SETTLE_MS = 2000;
const TITLE_READ_MS = 10000;

async function floodReading(server, pid, since) {
    await server.waitBeacon('flood', since);
    await sleep(TITLE_SETTLE_MS);
    const cpu = await restCpu(pid, TITLE_READ_MS);
    const done = await server.waitBeacon('flood-done', since, TITLE_SETTLE_MS + TITLE_READ_MS + 30000);
    const perSecond = (done.titles / done.ms) * 1000;
    // Processor time per second of the flood, and per thousand title changes.
    const hubMsPerSecond = cpu.hubMsPerMin / 60;
    return {
        titlesPerSecond: Math.round(perSecond),
        hubCorePercent: round1(hubMsPerSecond / 10),
        hubMsPerThousandTitles: round1((hubMsPerSecond / perSecond) * 1000),
        treeCorePercent: round1(cpu.treeMsPerMin / 600),
        cpu,
    };
}

async function titlesPhase(ctx) {
    const { bins, server } = ctx;
    const floodMs = TITLE_SETTLE_MS + TITLE_READ_MS + 1000;
    const flood = { id: 'flood', name: 'Flood', kind: 'flood', url: server.floodUrl('flood', floodMs) };
    const out = {};
    const floor = Floor.start(bins.floor, floorHome('floor-titles'));
    try {
        await floor.waitEvent('load-finished', 'main');
        const since = Date.now();
        await floor.add(flood.url);
        out.floor = await floodReading(server, floor.pid, since);
        log(`floor during a title flood: ${out.floor.hubCorePercent} % of a core`);
    } finally {
        await floor.stop();
    }
    if (bins.corvane) {
        const session = await CorvaneSession.start(benchProfile([flood]));
        try {
            await session.ready(1);
            const bounds = await session.viewportBounds();
            const since = Date.now();
            await session.invoke('show_service', { launch: { id: flood.id, name: flood.name, url: flood.url, bounds } });
            out.corvane = await floodReading(server, session.pid, since);
            log(`corvane during a title flood: ${out.corvane.hubCorePercent} % of a core`);
        } finally {
            await session.stop();
        }
    }
    ctx.results.titles = out;
}

function ratio(a, b) {
    return a === null || a === undefined || !b ? null : Math.round((a / b) * 100) / 100;
}

// A row of the table: a figure of Corvane beside the floor's and the peer's, the ratios, and
// each goal it has with whether it held.
function row(figure, { corvane = null, floor = null, ratio: r = null, peer = null, peerRatio = null, checks = [] }) {
    const held = checks.some((c) => c.held === null) || !checks.length ? null : checks.every((c) => c.held);
    return { figure, corvane, floor, ratio: r, peer, peerRatio, goal: checks.map((c) => c.goal).join('; '), held, checks };
}

const atMost = (value, limit, goal) => ({ goal, held: value === null || value === undefined ? null : value <= limit });
const below = (value, limit, goal) => ({ goal, held: value === null || value === undefined ? null : value < limit });
const signed = (pct) => `${pct >= 0 ? '+' : ''}${pct} %`;

function goals(results) {
    const rows = [];
    const su = results.startup;
    if (su) {
        const r = ratio(su.corvaneMs?.median, su.floorMs.median);
        rows.push(row('Start-up to configuration shown (median ms)', { corvane: su.corvaneMs?.median,
            floor: su.floorMs.median, ratio: r, checks: [atMost(r, 1.1, '<= 1.10x floor')] }));
    }
    const mem = results.memory;
    if (mem) {
        const f = mem.floor.points;
        const c = mem.corvane?.points;
        const p = results.peers?.chromium?.memory?.points;
        const r0 = ratio(c?.[0]?.mib, f[0].mib);
        rows.push(row('PSS, shell alone (MiB)', { corvane: c?.[0]?.mib, floor: f[0].mib, ratio: r0,
            peer: p?.[0]?.mib, peerRatio: ratio(c?.[0]?.mib, p?.[0]?.mib), checks: [atMost(r0, 1.1, '<= 1.10x floor')] }));
        for (const n of COUNTS) {
            const perService = (points) => (points ? round1((points[n].mib - points[0].mib) / n) : null);
            const fc = perService(f);
            const cc = perService(c);
            const pc = perService(p);
            const r = ratio(cc, fc);
            const total = ratio(c?.[n]?.mib, p?.[n]?.mib);
            const peerLimit = n === 6 ? 0.75 : 0.6;
            rows.push(row(`PSS, ${n} warm service${n > 1 ? 's' : ''} (MiB): total`, { corvane: c?.[n]?.mib,
                floor: f[n].mib, ratio: ratio(c?.[n]?.mib, f[n].mib), peer: p?.[n]?.mib, peerRatio: total,
                checks: p ? [atMost(total, peerLimit, `<= ${peerLimit.toFixed(2)}x stand-in`)] : [] }));
            const checks = [atMost(r, 1.0, '<= 1.0x floor')];
            if (n === 6) checks.push(atMost(cc, 45, '<= 45 MiB'));
            rows.push(row(`  each service added, at ${n} (MiB)`, { corvane: cc, floor: fc, ratio: r, peer: pc,
                peerRatio: ratio(cc, pc), checks }));
        }
        if (mem.corvane?.rest && mem.floor.rest) {
            const cr = mem.corvane.rest;
            const fr = mem.floor.rest;
            const margin = restMargin(cr.seconds);
            rows.push(row(`At rest, 6 services, ${cr.seconds} s: CPU of the hub's own processes / whole tree (ms per min)`, {
                corvane: `${cr.hubMsPerMin} / ${cr.treeMsPerMin}`, floor: `${fr.hubMsPerMin} / ${fr.treeMsPerMin}`,
                checks: [atMost(cr.hubMsPerMin - fr.hubMsPerMin, margin, `hub <= floor + ${margin}`)] }));
        }
        if (mem.corvane) {
            const after = mem.corvane.afterColdAll.mib;
            const pct = round1(((after - c[0].mib) / c[0].mib) * 100);
            // What matters is that hibernation gives the memory back: ending below the shell-alone
            // figure (the engine trimming its caches) holds the goal as well as ending at it.
            rows.push(row('PSS 5 s after Cold All (MiB) / vs shell alone', { corvane: after,
                floor: mem.floor.afterCloseAll.mib, ratio: signed(pct), checks: [atMost(pct, COLD_ALL_PERCENT, `within +${COLD_ALL_PERCENT} %`)] }));
        }
    }
    const cy = results.cycles;
    if (cy) {
        const mid = cy.midCycle ?? cy.cycles;
        const fl = cy.floor;
        rows.push(row(`PSS after cycle 1 / ${mid} / ${cy.cycles} (MiB)`, {
            corvane: `${cy.afterFirst.mib} / ${cy.afterMid?.mib ?? '-'} / ${cy.afterLast.mib}`,
            floor: fl ? `${fl.afterFirst.mib} / ${fl.afterMid.mib} / ${fl.afterLast.mib}` : null,
            ratio: signed(cy.growthPercent),
            checks: [atMost(fl ? round1(cy.growthPercent - fl.growthPercent) : null, GROWTH_OVER_FLOOR_POINTS,
                `growth 1-${cy.cycles} <= floor's + ${GROWTH_OVER_FLOOR_POINTS} point`)] }));
        rows.push(row(`  growth, cycle 1 to ${mid} / cycle ${mid} to ${cy.cycles}`, {
            corvane: `${signed(cy.growthFirstToMidPercent)} / ${signed(cy.growthMidToLastPercent)}`,
            floor: fl ? `${signed(fl.growthFirstToMidPercent)} / ${signed(fl.growthMidToLastPercent)}` : null,
            ratio: signed(cy.growthMidToLastPercent),
            checks: [atMost(Math.abs(cy.growthMidToLastPercent), FLAT_PERCENT, `flat ${mid}-${cy.cycles} (within ${FLAT_PERCENT} %)`)] }));
    }
    const ti = results.titles;
    if (ti) {
        const c = ti.corvane;
        const f = ti.floor;
        rows.push(row(`Title flood (${c?.titlesPerSecond ?? f.titlesPerSecond} a second): CPU of the hub's own processes, % of a core / ms per 1,000 changes`, {
            corvane: c ? `${c.hubCorePercent} / ${c.hubMsPerThousandTitles}` : null,
            floor: `${f.hubCorePercent} / ${f.hubMsPerThousandTitles}`,
            checks: [below(c?.hubCorePercent, 5, '< 5 % of a core')] }));
    }
    const lat = results.latency;
    if (lat) {
        if (lat.warm) {
            const switchChecks = (ms) => [below(ms.median, 20, 'median < 20 ms'), below(ms.p95, 30, 'p95 < 30 ms')];
            if (lat.warm.ms.n) {
                rows.push(row('Warm switch, click to show_service answer (ms) median / p95', {
                    corvane: `${lat.warm.ms.median} / ${lat.warm.ms.p95}`, checks: switchChecks(lat.warm.ms) }));
            }
            const v = lat.warm.parts.visibleMs;
            const fw = lat.floorWarm?.ms;
            rows.push(row('Warm switch, click to "Active" shown in the list (ms) median / p95', {
                corvane: `${v.median} / ${v.p95}`, floor: fw ? `${fw.median} / ${fw.p95}` : null,
                checks: lat.warm.ms.n ? [] : switchChecks(v) }));
        }
        for (const kind of ['light', 'heavy']) {
            const c = lat.cold[kind];
            if (!c) continue;
            const r = ratio(c.corvaneMs?.median, c.floorMs.median);
            rows.push(row(`Cold start, ${kind} page, to load event (ms) median / p95`, {
                corvane: c.corvaneMs ? `${c.corvaneMs.median} / ${c.corvaneMs.p95}` : null,
                floor: `${c.floorMs.median} / ${c.floorMs.p95}`, ratio: r, checks: [atMost(r, 1.1, '<= 1.1x floor')] }));
        }
    }
    const msg = results.messages;
    if (msg?.floor) {
        const c = msg.corvane;
        const f = msg.floor;
        // Two clock ticks over the whole reading, shared out over its messages.
        const margin = round1((2 * 10) / msg.messages);
        rows.push(row(`A message every ${msg.everyMs / 1000} s, ${msg.messages} messages: CPU per message, `
            + 'main process / hub\'s own processes (ms)', {
            corvane: c ? `${c.mainMs} / ${c.hubMs}` : null, floor: `${f.mainMs} / ${f.hubMs}`,
            ratio: ratio(c?.hubMs, f.hubMs),
            checks: c ? [atMost(round1(c.hubMs - f.hubMs), margin, `hub <= floor + ${margin}`)] : [] }));
    }
    rows.push(...dayGoals(results.day, { row, ratio, atMost }));
    return rows;
}

// Where the memory goes: PSS by kind of process, shell alone and with six services.
function memoryBreakdown(memory) {
    if (!memory) return null;
    const columns = [];
    for (const n of [0, 6]) {
        columns.push([`Floor, ${n}`, memory.floor.points[n]]);
        if (memory.corvane) columns.push([`Corvane, ${n}`, memory.corvane.points[n]]);
    }
    const kinds = [...new Set(columns.flatMap(([, p]) => Object.keys(p?.byName ?? {})))];
    const rows = kinds.map((k) => [k, ...columns.map(([, p]) => String(p?.byName?.[k] ?? '-'))]);
    rows.push(['total', ...columns.map(([, p]) => String(p?.mib ?? '-'))]);
    rows.push(['of it anonymous and shared memory', ...columns.map(([, p]) => String(p?.anonMib ?? '-'))]);
    rows.push(['processes', ...columns.map(([, p]) => String(p?.processes ?? '-'))]);
    const head = ['PSS by process (MiB)', ...columns.map(([name]) => name)];
    const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
    const line = (c) => '| ' + c.map((x, i) => x.padEnd(widths[i])).join(' | ') + ' |';
    return [line(head), '|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|', ...rows.map(line)].join('\n');
}

// The peer's PSS by kind of process (the `--type=` of each process's command line), at every
// reading: where a Chromium-based hub's memory goes.
function peerBreakdown(peer) {
    const points = peer?.memory?.points;
    if (!points) return null;
    const counts = Object.keys(points).map(Number).sort((a, b) => a - b);
    const kinds = [...new Set(counts.flatMap((n) => Object.keys(points[n].byType ?? {})))].sort();
    const rows = kinds.map((k) => [k, ...counts.map((n) => {
        const t = points[n].byType?.[k];
        return t ? `${t.mib} (${t.processes})` : '-';
    })]);
    rows.push(['total', ...counts.map((n) => `${points[n].mib} (${points[n].processes})`)]);
    rows.push(['of it anonymous and shared memory', ...counts.map((n) => String(points[n].anonMib))]);
    for (const k of [...new Set(counts.flatMap((n) => Object.keys(points[n].excluded ?? {})))].sort()) {
        rows.push([`not counted: ${k}`, ...counts.map((n) => String(points[n].excluded?.[k] ?? '-'))]);
    }
    const head = ['Stand-in PSS by process type, MiB (processes)', ...counts.map((n) => `${n} service${n === 1 ? '' : 's'}`)];
    const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
    const line = (c) => '| ' + c.map((x, i) => x.padEnd(widths[i])).join(' | ') + ' |';
    return [line(head), '|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|', ...rows.map(line)].join('\n');
}

function table(rows, { withPeer }) {
    const text = (x) => (x === null || x === undefined ? '-' : String(x));
    const cells = rows.map((r) => [r.figure, text(r.corvane), text(r.floor), text(r.ratio),
        ...(withPeer ? [text(r.peer), text(r.peerRatio)] : []), r.goal || '',
        r.checks.map((c) => (c.held === null ? '-' : c.held ? 'held' : 'missed')).join(', ')]);
    const head = ['Figure', 'Corvane', 'Floor', 'Ratio', ...(withPeer ? ['Stand-in', 'Corvane / stand-in'] : []), 'Goal', ''];
    const widths = head.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
    const line = (c) => '| ' + c.map((x, i) => x.padEnd(widths[i])).join(' | ') + ' |';
    return [line(head), '|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|', ...cells.map(line)].join('\n');
}

// ---------------------------------------------------------------------------------------------

async function main() {
    const options = parseArgs(process.argv.slice(2));
    const bins = {
        floor: path.join(options.build, 'bench', 'corvane_floor'),
        corvane: path.join(options.build, 'host', 'corvane'),
    };
    if (!fs.existsSync(bins.floor)) throw new Error(`no floor program at ${bins.floor}: build the corvane_floor target`);
    if (!fs.existsSync(bins.corvane)) {
        log(`no corvane at ${bins.corvane}: measuring the floor alone`);
        bins.corvane = null;
    }
    // The peer is measured when it is installed (bench/run installs it); without it the table
    // has no stand-in columns.
    bins.chromium = chromiumBinary();
    if (!bins.chromium) log('no chromium: measuring without the stand-in');
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-'));
    // Every profile (the program's and the floor's homes) goes under tmp, removed at the end.
    process.env.CORVANE_E2E_TMP = tmp;
    if (bins.corvane) process.env.CORVANE_BIN = bins.corvane;
    // One loopback host per service for the peer, so that each service is a site of its own.
    const server = await startServer({ extraHosts: SERVICE_COUNT });
    const services = benchServices(server);
    const profile = benchProfile(services);
    const ctx = { options, bins, tmp, server, services, profile, results: {} };
    if (bins.chromium) {
        ctx.peer = {
            version: chromiumVersion(bins.chromium),
            package: commandOutput('dpkg-query', ['-W', '-f=${Version}', 'chromium']),
            sandbox: process.getuid?.() === 0 ? 'no sandbox: running as root' : 'sandbox on',
        };
    }
    const report = {
        machine: machine(options.build),
        parameters: {
            startupRuns: options.runs,
            switches: options.switches,
            cycles: options.cycles,
            settleMs: options.settleMs,
            services: services.map(({ id, kind }) => ({ id, kind })),
            heavyScriptBytes: server.scriptBytes,
        },
        results: ctx.results,
    };
    const started = Date.now();
    try {
        for (const phase of options.phases) {
            log(`phase ${phase}`);
            if (phase === 'startup') await startupPhase(ctx);
            else if (phase === 'memory') await memoryPhase(ctx);
            else if (phase === 'cycles') await cyclesPhase(ctx);
            else if (phase === 'latency') await latencyPhase(ctx);
            else if (phase === 'messages') await messagesPhase(ctx);
            else if (phase === 'titles') await titlesPhase(ctx);
            else if (phase === 'day') await dayPhase(ctx);
            else throw new Error(`unknown phase ${phase}`);
        }
    } finally {
        await server.close();
        fs.rmSync(tmp, { recursive: true, force: true });
    }
    report.durationSeconds = Math.round((Date.now() - started) / 1000);
    report.goals = goals(ctx.results);
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(options.out, JSON.stringify(report, null, 2) + '\n');
    const foreign = [];
    JSON.stringify(ctx.results, (key, value) => {
        if (key === 'foreignWebKit' && value > 0) foreign.push(value);
        return value;
    });
    report.otherWebKitProcessesSeen = foreign.length ? Math.max(...foreign) : 0;
    const m = report.machine;
    process.stdout.write(`\nCorvane ${m.commit} (${m.buildType}) on ${m.os}, ${m.cpu}, ${m.cores} cores, `
        + `${m.memoryGiB} GiB, WebKitGTK ${m.webkitgtk}, ${m.display}; ${m.date}\n\n`);
    process.stdout.write(table(report.goals, { withPeer: Boolean(ctx.results.peers || ctx.results.day?.peer) }) + '\n\n');
    const timeline = ctx.results.startup?.corvaneBusTimeline;
    if (timeline) {
        const first = (pred) => timeline.events.find(pred)?.ms ?? '-';
        process.stdout.write(`Corvane start-up on the session bus (one more start, ms from spawn): first message `
            + `${first(() => true)}, application name ${first((e) => e.call.endsWith('.RequestName'))}, tray menu `
            + `${first((e) => e.call.startsWith('com.canonical.dbusmenu'))}, badge ${timeline.badgeMs}. The floor's `
            + `main() starts ${ctx.results.startup.floorExecMs.median} ms after its spawn (median).\n\n`);
    }
    const where = memoryBreakdown(ctx.results.memory);
    if (where) process.stdout.write(where + '\n\n');
    const peer = ctx.results.peers?.chromium;
    const peerWhere = peerBreakdown(peer);
    if (peerWhere) {
        process.stdout.write(`The stand-in: ${peer.version}, one browser, one app window per service (${peer.sandbox}).\n`
            + peerWhere + '\n\n');
        const m = peer.memory;
        if (m.outsideSockets.length || m.processesLeftOver) {
            process.stdout.write(`Warning: the stand-in had ${m.outsideSockets.length} sockets beyond loopback `
                + `(${m.outsideSockets.join(', ')}) and left ${m.processesLeftOver} processes running.\n\n`);
        }
    }
    if (report.otherWebKitProcessesSeen) {
        process.stdout.write(`Warning: up to ${report.otherWebKitProcessesSeen} WebKit processes of other programs ran `
            + 'during memory readings; PSS splits shared pages with them, so these figures read low. '
            + 'Run on a quiet machine.\n\n');
    }
    process.stdout.write(`Goals are targets, not pass or fail. Figures as JSON: ${path.relative(process.cwd(), options.out)}\n`);
}

main().catch((error) => {
    process.stderr.write(`bench: ${error.stack || error}\n`);
    process.exit(1);
});

