// The soak: a thousand hibernation cycles of mixed services, the floor and Corvane side by side,
// with the memory of the host, the shell page and the whole tree read every few cycles and
// its slope per 100 cycles fitted by least squares.
//
//   bench/run BUILD_DIR --soak [--quick] [--cycles N] [--every N] [--pairs N] [--serial] [--out FILE]
//
// A cycle opens two services (the second parks the first) and hibernates both, walking through
// six services: a light page, a heavy one, two that raise the count in their title, one of them
// also showing notifications (allowed for it, shown on a stand-in notification service on the
// private bus), and one that downloads a small file on every fifth load. The cycles run in rounds
// of up to `--pairs` cycles (2 at most: the warm limit keeps three services parked beside the
// one in view and hibernates the oldest beyond them, which in a round of three would be pages
// still loading): the round's services are opened one after the other without waiting for each
// page (each parks the one before it), their pages' loads awaited together, and then all
// hibernated at once. The
// floor runs the same pages through the same rounds (webviews added, then all closed); what it
// does with a notification or a download is the engine's own default.
//
// Both programs run at once, each read from its own process tree (`--serial` runs the floor
// first and then Corvane). Their anonymous memory is their own; their PSS is not, since the two
// share the engine's library pages, so side by side the anonymous figures are the ones to read.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startNotificationServer } from '../../tests/support/desktop.mjs';
import { APP_ID, makeProfile } from '../../tests/support/profile.mjs';
import { processBreakdown } from './breakdown.mjs';
import { CorvaneSession, benchProfile } from './corvane.mjs';
import { Floor } from './floor.mjs';
import { processTree, settledPss, sleep, waitTreeSize } from './proc.mjs';
import { processStat } from './rest.mjs';
import { startServer } from './server.mjs';
import { round1 } from './stats.mjs';

export function parseArgs(argv) {
    const options = { build: null, cycles: 1000, every: 50, pairs: 2, serial: false, settleMs: 2000, out: null };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
            return argv[++i];
        };
        if (a === '--soak') continue;
        if (a === '--quick') Object.assign(options, { cycles: 100, every: 10 });
        else if (a === '--cycles') options.cycles = Number(value());
        else if (a === '--every') options.every = Number(value());
        else if (a === '--pairs') options.pairs = Number(value());
        else if (a === '--serial') options.serial = true;
        else if (a === '--out') options.out = path.resolve(value());
        else if (!a.startsWith('--') && !options.build) options.build = path.resolve(a);
        else throw new Error(`unknown argument ${a}`);
    }
    if (!options.build) throw new Error('usage: soak.mjs BUILD_DIR [--quick] [--cycles N] [--every N] [--pairs N] [--serial] [--out FILE]');
    for (const key of ['cycles', 'every']) {
        if (!(Number.isInteger(options[key]) && options[key] > 0)) throw new Error(`--${key} takes a positive whole number`);
    }
    if (!(Number.isInteger(options.pairs) && options.pairs >= 1 && options.pairs <= 2)) throw new Error('--pairs takes 1 or 2');
    options.out ??= path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'results', 'soak.json');
    return options;
}

const log = (text) => process.stderr.write(`[soak] ${text}\n`);

// The six services, their ids under `prefix`: each program gets ids of its own, so that side by
// side one's load beacons never stand for the other's and each downloads on every fifth of its
// own loads.
export function soakServices(server, prefix) {
    const kinds = [
        ['light', 'Light'],
        ['counts', 'Counts'],
        ['heavy', 'Heavy'],
        ['notify', 'Notify'],
        ['files', 'Files'],
        ['counts', 'Chatter'],
    ];
    return kinds.map(([does, label], i) => {
        const id = `${prefix}-${i + 1}`;
        const url = does === 'light' || does === 'heavy' ? server.url(does, id) : server.busyUrl(id, does);
        return { id, name: `${label} ${i + 1}`, kind: does === 'heavy' ? 'heavy' : 'light', does, url };
    });
}

// The program's own two processes: its main process and its main page's web process, the oldest
// web process of the tree. PSS and its anonymous part (heaps, stacks, the JavaScript heap; what
// other programs' processes do not move) of each, and of the whole tree.
function roles(rootPid) {
    const tree = processTree(rootPid);
    const started = (pid) => processStat(pid)?.started ?? Infinity;
    const web = tree.filter((p) => p.comm.startsWith('WebKitWebProces')).sort((a, b) => started(a.pid) - started(b.pid));
    const read = (pid) => {
        const parts = processBreakdown(pid);
        const total = Object.values(parts).reduce((a, b) => a + b, 0);
        return { mib: round1(total / 1024), anonMib: round1(((parts.anonymous ?? 0) + (parts['shared memory'] ?? 0)) / 1024) };
    };
    return { host: read(rootPid), page: web.length ? read(web[0].pid) : null };
}

async function reading(rootPid, baseline, cycle, options) {
    await waitTreeSize(rootPid, baseline);
    await sleep(options.settleMs);
    // Other WebKit programs (the other side of the soak, other people's) split the library pages
    // with ours: one after the other, wait a little for quiet, then read anyway; side by side
    // there is never quiet. The anonymous figures do not depend on them.
    const tree = await settledPss(rootPid, { quietWaitMs: options.serial ? 5000 : 0 });
    const own = roles(rootPid);
    // Processes beyond the ones the program had with its main page alone outlived their closed
    // webviews (or the wait for them ran out): their memory counts in the tree's figures, so
    // the reading names them.
    const extra = tree.processes > baseline ? { leftOver: tree.processes - baseline, byName: tree.byName } : {};
    return { cycle, tree: { mib: tree.mib, anonMib: tree.anonMib }, ...own, processes: tree.processes, ...extra,
        foreignWebKit: tree.foreignWebKit };
}

// The cycles after which the memory is read: the first, every `every`th, every tenth up to the
// hundredth (where most of a growth that stops shows), and the last.
export function isReadingCycle(cycle, { cycles, every }) {
    return cycle === 1 || cycle === cycles || cycle % every === 0 || (cycle <= 100 && cycle % 10 === 0);
}

// The rounds of a run: up to `pairs` cycles each, a round ending at every reading's cycle.
export function rounds({ cycles, every, pairs }) {
    const out = [];
    let first = 1;
    while (first <= cycles) {
        let last = first;
        while (last < cycles && last - first + 1 < pairs && !isReadingCycle(last, { cycles, every })) last++;
        out.push({ first, last, read: isReadingCycle(last, { cycles, every }) });
        first = last + 1;
    }
    return out;
}

// Cycle n opens service n and the one three further on: each service is opened first (and
// parked, out of view) in one cycle and second (in view) in another, and three cycles in a row
// open six different services.
export const pair = (services, cycle) => [services[(cycle - 1) % services.length], services[(cycle + 2) % services.length]];

// The services a round opens, in order.
const roundServices = (services, round) => {
    const out = [];
    for (let cycle = round.first; cycle <= round.last; cycle++) out.push(...pair(services, cycle));
    return out;
};

// A load beacon awaited later: its failure is reported there, not as an unhandled rejection.
function beaconLater(server, id, since) {
    const promise = server.waitBeacon(id, since);
    promise.catch(() => {});
    return promise;
}

// Least squares slope of y over x, per 100 units of x.
export function slopePer100(points) {
    const n = points.length;
    if (n < 2) return null;
    const mx = points.reduce((a, p) => a + p.x, 0) / n;
    const my = points.reduce((a, p) => a + p.y, 0) / n;
    let sxy = 0;
    let sxx = 0;
    for (const p of points) {
        sxy += (p.x - mx) * (p.y - my);
        sxx += (p.x - mx) ** 2;
    }
    return sxx ? Math.round((sxy / sxx) * 100 * 100) / 100 : null;
}

function slopes(readings) {
    const fit = (pick) => slopePer100(readings.filter((r) => pick(r) !== null).map((r) => ({ x: r.cycle, y: pick(r) })));
    return {
        host: { pss: fit((r) => r.host.mib), anon: fit((r) => r.host.anonMib) },
        page: { pss: fit((r) => r.page?.mib ?? null), anon: fit((r) => r.page?.anonMib ?? null) },
        tree: { pss: fit((r) => r.tree.mib), anon: fit((r) => r.tree.anonMib) },
    };
}

// The fit over cycles 50 to 100 and over the second half of the run too: a growth that stops
// early (caches filling) leaves a slope over the whole run but none over its later cycles.
export function summarise(readings) {
    const half = readings[readings.length - 1].cycle / 2;
    return {
        slopes: slopes(readings),
        fiftyToHundred: slopes(readings.filter((r) => r.cycle >= 50 && r.cycle <= 100)),
        secondHalf: slopes(readings.filter((r) => r.cycle >= half)),
    };
}

// Processor seconds of a tree, sampled: every process seen in the tree, by pid and start time,
// counts with the time it had used when last seen. Summing the living processes' own time and
// their waited-for children's (the kernel's count) missed more than half of it: a service's web
// process runs under the sandbox's bwrap, and what it used is gone with it unless bwrap waits for
// it, which it does not when the engine ends the two; the soak's cold starts are most of its
// work. A process is read once a second, so what one uses in its last second, or one that lives
// less than that, is not counted: the figure is a floor, about 6 % under the machine's own count
// of the same processes in a check against it (a quarter second read closer, but the reads then
// took a tenth of a core).
const SAMPLE_MS = 1000;

const everyMs = (fn, ms) => {
    const timer = setInterval(fn, ms);
    return () => clearInterval(timer);
};

export function cpuSampler(rootPid, { every = SAMPLE_MS, stat = processStat, tree = processTree, schedule = everyMs } = {}) {
    const seen = new Map();
    const sample = () => {
        for (const p of tree(rootPid)) {
            const s = stat(p.pid);
            if (s) seen.set(`${p.pid}:${s.started}`, s.cpuTicks);
        }
    };
    sample();
    const start = new Map(seen);
    const cancel = schedule(sample, every);
    let used = null;
    return {
        // Seconds used since the sampler began; the kernel counts ticks of a hundredth of a
        // second (USER_HZ) on every platform.
        stop() {
            if (used !== null) return used;
            cancel();
            sample();
            let ticks = 0;
            for (const [key, value] of seen) ticks += value - (start.get(key) ?? 0);
            used = ticks / 100;
            return used;
        },
    };
}

const elapsed = (ctx) => `${Math.round((Date.now() - ctx.started) / 1000)} s`;

// Stops a side's loop once the other side has failed.
function checkGoing(ctx) {
    if (ctx.failed) throw new Error('the other side of the soak failed');
}

async function floorSoak(ctx) {
    const { options, bins, server } = ctx;
    const services = ctx.services.floor;
    const profile = makeProfile('soak-floor');
    const floor = Floor.start(bins.floor, { dataDir: path.join(profile.root, 'services'), env: { ...process.env, ...profile.env } });
    const readings = [];
    let alone = null;
    let sampler = null;
    let cpu = null;
    const started = Date.now();
    try {
        await floor.waitEvent('load-finished', 'main');
        await sleep(options.settleMs);
        const baseline = processTree(floor.pid).length;
        alone = await reading(floor.pid, baseline, 0, options);
        sampler = cpuSampler(floor.pid);
        for (const round of rounds(options)) {
            checkGoing(ctx);
            const loads = [];
            for (const s of roundServices(services, round)) {
                const since = Date.now();
                await floor.add(s.url);
                loads.push(beaconLater(server, s.id, since));
            }
            await Promise.all(loads);
            floor.send('close-all');
            if (round.read) {
                readings.push(await reading(floor.pid, baseline, round.last, options));
                const r = readings.at(-1);
                log(`${elapsed(ctx)}: floor cycle ${round.last}: tree ${r.tree.mib} MiB (anon ${r.tree.anonMib}), page ${r.page?.mib} (anon ${r.page?.anonMib})`);
            }
        }
        cpu = round1(sampler.stop());
    } finally {
        sampler?.stop();
        await floor.stop();
    }
    return { seconds: Math.round((Date.now() - started) / 1000), cpuSeconds: cpu, alone, readings, ...summarise(readings) };
}

// Until every named service shows the class in the list.
async function waitServicesClass(session, names, cls, timeoutMs = 30000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const done = await session.execute(`const [names, cls] = arguments;
            const buttons = [...document.querySelectorAll('.service-list button')];
            const named = (name) => buttons.find((b) => (b.querySelector('strong')?.textContent ?? '') === name);
            return names.every((name) => named(name)?.classList.contains(cls));`, names, cls);
        if (done) return;
        if (Date.now() > end) throw new Error(`services ${names.join(', ')} never all got class ${cls}`);
        await sleep(50);
    }
}

async function corvaneSoak(ctx) {
    const { options, server } = ctx;
    const services = ctx.services.corvane;
    const profile = benchProfile(services);
    // The notifying service may notify, as if the user had allowed it earlier; downloads go to
    // the profile's download folder.
    fs.mkdirSync(path.join(profile.dirs.config, APP_ID), { recursive: true });
    fs.writeFileSync(path.join(profile.dirs.config, APP_ID, 'preferences.json'), JSON.stringify({
        version: 1,
        doNotDisturb: false,
        services: services.filter((s) => s.does === 'notify').map((s) => ({
            id: s.id, permissions: [{ kind: 'notifications', decision: 'allow' }], muted: false, zoom: 1, userAgent: '', memoryLimitMiB: 0,
        })),
    }));
    const session = await CorvaneSession.start(profile);
    const readings = [];
    const started = Date.now();
    let sampler = null;
    try {
        await session.ready(services.length);
        await sleep(options.settleMs);
        const baseline = processTree(session.pid).length;
        const alone = await reading(session.pid, baseline, 0, options);
        sampler = cpuSampler(session.pid);
        for (const round of rounds(options)) {
            checkGoing(ctx);
            const opened = roundServices(services, round);
            const loads = [];
            for (const s of opened) {
                const since = Date.now();
                await session.clickService(s.name);
                loads.push(beaconLater(server, s.id, since));
            }
            await Promise.all(loads);
            await session.clickAction('Cold All');
            await waitServicesClass(session, opened.map((s) => s.name), 'cold');
            if (round.read) {
                readings.push(await reading(session.pid, baseline, round.last, options));
                const r = readings.at(-1);
                log(`${elapsed(ctx)}: corvane cycle ${round.last}: tree ${r.tree.mib} MiB (anon ${r.tree.anonMib}), host ${r.host.mib} (anon ${r.host.anonMib}), page ${r.page?.mib} (anon ${r.page?.anonMib})`);
            }
        }
        const cpu = round1(sampler.stop());
        const seen = await session.execute(`return {
            downloads: document.querySelectorAll('.download').length,
            elements: document.getElementsByTagName('*').length };`);
        return { seconds: Math.round((Date.now() - started) / 1000), cpuSeconds: cpu, alone, readings, page: seen, ...summarise(readings) };
    } finally {
        sampler?.stop();
        await session.stop();
    }
}

function print(result) {
    const { floor, corvane } = result;
    const line = (label, f, c) => `${label.padEnd(40)}${String(c ?? '-').padStart(14)}${String(f ?? '-').padStart(14)}`;
    const how = result.sideBySide ? 'the two programs side by side' : 'the floor first, then Corvane';
    const out = [`Soak: ${result.cycles} hibernation cycles in rounds of up to ${result.pairs}, ${how}; readings after cycles `
        + `${corvane.readings.map((r) => r.cycle).join(' ')}. MiB per 100 cycles (least squares)`,
        `${''.padEnd(40)}${'Corvane'.padStart(14)}${'Floor'.padStart(14)}`];
    // Side by side the two programs split the engine's library pages, so their PSS moves with
    // what the other is doing; their anonymous memory does not.
    const pssNote = result.sideBySide ? ' (shared)' : '';
    for (const [label, key] of [['host', 'host'], ['shell / main page', 'page'], ['whole tree', 'tree']]) {
        out.push(line(`${label}, anonymous`, floor.slopes[key].anon, corvane.slopes[key].anon));
        out.push(line(`${label}, anonymous, cycles 50-100`, floor.fiftyToHundred[key].anon, corvane.fiftyToHundred[key].anon));
        out.push(line(`${label}, anonymous, second half`, floor.secondHalf[key].anon, corvane.secondHalf[key].anon));
        out.push(line(`${label}, PSS${pssNote}`, floor.slopes[key].pss, corvane.slopes[key].pss));
    }
    const first = (r) => r.readings[0];
    const last = (r) => r.readings.at(-1);
    out.push(line('whole tree anon, first / last (MiB)', `${first(floor).tree.anonMib} / ${last(floor).tree.anonMib}`, `${first(corvane).tree.anonMib} / ${last(corvane).tree.anonMib}`));
    out.push(line('whole tree PSS, first / last (MiB)', `${first(floor).tree.mib} / ${last(floor).tree.mib}`, `${first(corvane).tree.mib} / ${last(corvane).tree.mib}`));
    out.push(line('shell / main page anon, first / last', `${first(floor).page?.anonMib} / ${last(floor).page?.anonMib}`, `${first(corvane).page?.anonMib} / ${last(corvane).page?.anonMib}`));
    // The first hibernation against the program with its main page alone: what the first services
    // left behind once they were closed.
    const over = (r, key) => `+${round1(first(r).tree[key] - r.alone.tree[key])}`;
    const pct = (r, key) => `+${round1(((first(r).tree[key] - r.alone.tree[key]) / r.alone.tree[key]) * 100)} %`;
    out.push(line('after cycle 1 over alone, anon MiB', over(floor, 'anonMib'), over(corvane, 'anonMib')));
    out.push(line(`after cycle 1 over alone, PSS${pssNote}`, pct(floor, 'mib'), pct(corvane, 'mib')));
    out.push(line('time (s)', floor.seconds, corvane.seconds));
    out.push(line('processor time of the tree (s)', floor.cpuSeconds, corvane.cpuSeconds));
    const leftOver = (r) => {
        const over = r.readings.filter((x) => x.leftOver);
        return over.length ? `${over.length}, up to ${Math.max(...over.map((x) => x.leftOver))}` : '0';
    };
    out.push(line('readings with processes left over', leftOver(floor), leftOver(corvane)));
    out.push(`Goal: each Corvane slope at most the floor's. Readings beside other WebKit programs: ${result.foreignWebKitReadings}`
        + `${result.sideBySide ? ' (side by side: all of them)' : ''}.`);
    return out.join('\n');
}

// Both sides at once; once one fails the other stops at its next round, and the first failure
// is the run's.
async function bothSides(ctx) {
    const side = (run) => run(ctx).catch((error) => {
        ctx.failed ??= error;
        throw error;
    });
    const [floor, corvane] = await Promise.allSettled([side(floorSoak), side(corvaneSoak)]);
    if (ctx.failed) throw ctx.failed;
    return { floor: floor.value, corvane: corvane.value };
}

async function main() {
    const options = parseArgs(process.argv.slice(2));
    const bins = { floor: path.join(options.build, 'bench', 'corvane_floor'), corvane: path.join(options.build, 'host', 'corvane') };
    for (const bin of Object.values(bins)) if (!fs.existsSync(bin)) throw new Error(`missing ${bin}`);
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-soak-'));
    process.env.CORVANE_E2E_TMP = tmp;
    process.env.CORVANE_BIN = bins.corvane;
    const server = await startServer();
    // Without the stand-in notification service the host's notifications fail, which it reports
    // and survives; the cycles still run.
    const desktop = fs.existsSync(process.env.CORVANE_E2E_PROBE ?? '') ? await startNotificationServer() : null;
    if (!desktop) log('no notification service (the corvane-e2e-probe program of the build): notifications go nowhere');
    const services = { floor: soakServices(server, 'floor'), corvane: soakServices(server, 'soak') };
    const ctx = { options, bins, server, services, started: Date.now(), failed: null };
    const result = { cycles: options.cycles, every: options.every, pairs: options.pairs, sideBySide: !options.serial,
        load: os.loadavg().map(round1) };
    // The machine's one-minute load average every 30 s: what else ran beside the soak.
    const loads = [];
    const loadTimer = setInterval(() => loads.push(os.loadavg()[0]), 30000);
    try {
        if (options.serial) {
            result.floor = await floorSoak(ctx);
            result.corvane = await corvaneSoak(ctx);
        } else {
            Object.assign(result, await bothSides(ctx));
        }
        result.notificationsShown = desktop ? desktop.notifications().length : null;
        result.downloadsServed = server.requests.filter((r) => r.path === '/file').length;
    } finally {
        clearInterval(loadTimer);
        await desktop?.stop();
        await server.close();
        fs.rmSync(tmp, { recursive: true, force: true });
    }
    result.seconds = Math.round((Date.now() - ctx.started) / 1000);
    result.loadAtEnd = os.loadavg().map(round1);
    result.loadDuring = loads.length ? { min: round1(Math.min(...loads)), mean: round1(loads.reduce((a, b) => a + b, 0) / loads.length),
        max: round1(Math.max(...loads)) } : null;
    result.foreignWebKitReadings = [...result.floor.readings, ...result.corvane.readings].filter((r) => r.foreignWebKit > 0).length;
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(options.out, JSON.stringify(result, null, 2) + '\n');
    const during = result.loadDuring ? `, ${result.loadDuring.min} to ${result.loadDuring.max} (mean ${result.loadDuring.mean}) during the run` : '';
    process.stdout.write(print(result) + `\nNotifications shown: ${result.notificationsShown}; files downloaded: `
        + `${result.downloadsServed}; load average ${result.load.join(' ')} at the start, ${result.loadAtEnd.join(' ')} at the end${during}; `
        + `${result.seconds} s in all. JSON: ${path.relative(process.cwd(), options.out)}\n`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
    main().catch((error) => {
        process.stderr.write(`soak: ${error.stack || error}\n`);
        process.exit(1);
    });
}
