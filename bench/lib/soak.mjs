// The soak: a thousand hibernation cycles of mixed services, the floor first and then Corvane,
// with the memory of the host, the shell page and the whole tree read every few cycles and
// its slope per 100 cycles fitted by least squares.
//
//   bench/run BUILD_DIR --soak [--quick] [--cycles N] [--every N] [--out FILE]
//
// Each cycle opens two services (the second parks the first) and hibernates both, walking through
// six services: a light page, a heavy one, two that raise the count in their title, one of them
// also showing notifications (allowed for it, shown on a stand-in notification service on the
// private bus), and one that downloads a small file on every fifth load. The floor runs the same
// pages through the same cycles (two webviews added, then both closed); what it does with a
// notification or a download is the engine's own default.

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
import { startServer } from './server.mjs';
import { round1 } from './stats.mjs';

function parseArgs(argv) {
    const options = { build: null, cycles: 1000, every: 50, settleMs: 2000, out: null };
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
        else if (a === '--out') options.out = path.resolve(value());
        else if (!a.startsWith('--') && !options.build) options.build = path.resolve(a);
        else throw new Error(`unknown argument ${a}`);
    }
    if (!options.build) throw new Error('usage: soak.mjs BUILD_DIR [--quick] [--cycles N] [--every N] [--out FILE]');
    if (!(options.cycles > 0 && options.every > 0)) throw new Error('--cycles and --every take positive numbers');
    options.out ??= path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'results', 'soak.json');
    return options;
}

const log = (text) => process.stderr.write(`[soak] ${text}\n`);

function soakServices(server) {
    const kinds = [
        ['light', 'Light'],
        ['counts', 'Counts'],
        ['heavy', 'Heavy'],
        ['notify', 'Notify'],
        ['files', 'Files'],
        ['counts', 'Chatter'],
    ];
    return kinds.map(([does, label], i) => {
        const id = `soak-${i + 1}`;
        const url = does === 'light' || does === 'heavy' ? server.url(does, id) : server.busyUrl(id, does);
        return { id, name: `${label} ${i + 1}`, kind: does === 'heavy' ? 'heavy' : 'light', does, url };
    });
}

function startTicks(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
        return Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[19]);
    } catch {
        return Infinity;
    }
}

// The program's own two processes: its main process and its main page's web process, the oldest
// web process of the tree. PSS and its anonymous part (heaps, stacks, the JavaScript heap; what
// other programs' processes do not move) of each, and of the whole tree.
function roles(rootPid) {
    const tree = processTree(rootPid);
    const web = tree.filter((p) => p.comm.startsWith('WebKitWebProces')).sort((a, b) => startTicks(a.pid) - startTicks(b.pid));
    const read = (pid) => {
        const parts = processBreakdown(pid);
        const total = Object.values(parts).reduce((a, b) => a + b, 0);
        return { mib: round1(total / 1024), anonMib: round1(((parts.anonymous ?? 0) + (parts['shared memory'] ?? 0)) / 1024) };
    };
    return { host: read(rootPid), page: web.length ? read(web[0].pid) : null };
}

async function reading(rootPid, baseline, cycle, settleMs) {
    await waitTreeSize(rootPid, baseline);
    await sleep(settleMs);
    // Other helpers' WebKit programs may be running: wait a little for quiet, then read anyway
    // (the anonymous figures do not depend on them).
    const tree = await settledPss(rootPid, { quietWaitMs: 5000 });
    const own = roles(rootPid);
    return { cycle, tree: { mib: tree.mib, anonMib: tree.anonMib }, ...own, processes: tree.processes, foreignWebKit: tree.foreignWebKit };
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

// The fit over the second half of the run too: a growth that stops early (caches filling)
// leaves a slope over the whole run but none over its second half.
function summarise(readings) {
    const half = readings[readings.length - 1].cycle / 2;
    return { slopes: slopes(readings), secondHalf: slopes(readings.filter((r) => r.cycle >= half)) };
}

async function floorSoak(ctx) {
    const { options, bins, services, server } = ctx;
    const profile = makeProfile('soak-floor');
    const floor = Floor.start(bins.floor, { dataDir: path.join(profile.root, 'services'), env: { ...process.env, ...profile.env } });
    const readings = [];
    let alone = null;
    const started = Date.now();
    try {
        await floor.waitEvent('load-finished', 'main');
        await sleep(options.settleMs);
        const baseline = processTree(floor.pid).length;
        alone = await reading(floor.pid, baseline, 0, 0);
        for (let cycle = 1; cycle <= options.cycles; cycle++) {
            for (const s of pair(services, cycle)) {
                const since = Date.now();
                await floor.add(s.url);
                await server.waitBeacon(s.id, since);
            }
            floor.send('close-all');
            if (cycle === 1 || cycle % options.every === 0) {
                readings.push(await reading(floor.pid, baseline, cycle, options.settleMs));
                log(`floor cycle ${cycle}: tree ${readings.at(-1).tree.mib} MiB, page ${readings.at(-1).page?.mib} MiB`);
            }
        }
    } finally {
        await floor.stop();
    }
    return { seconds: Math.round((Date.now() - started) / 1000), alone, readings, ...summarise(readings) };
}

// Cycle n opens service n and the one three further on: each service is opened first (and
// parked, out of view) in one cycle and second (in view) in another.
const pair = (services, cycle) => [services[(cycle - 1) % services.length], services[(cycle + 2) % services.length]];

async function corvaneSoak(ctx) {
    const { options, services, server } = ctx;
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
    try {
        await session.ready(services.length);
        await sleep(options.settleMs);
        const baseline = processTree(session.pid).length;
        const alone = await reading(session.pid, baseline, 0, 0);
        for (let cycle = 1; cycle <= options.cycles; cycle++) {
            const [a, b] = pair(services, cycle);
            await session.hibernationCycle(server, a, b);
            if (cycle === 1 || cycle % options.every === 0) {
                readings.push(await reading(session.pid, baseline, cycle, options.settleMs));
                const r = readings.at(-1);
                log(`corvane cycle ${cycle}: tree ${r.tree.mib} MiB, host ${r.host.mib} (anon ${r.host.anonMib}), page ${r.page?.mib} (anon ${r.page?.anonMib})`);
            }
        }
        const seen = await session.execute(`return {
            downloads: document.querySelectorAll('.download').length,
            elements: document.getElementsByTagName('*').length };`);
        return { seconds: Math.round((Date.now() - started) / 1000), alone, readings, page: seen, ...summarise(readings) };
    } finally {
        await session.stop();
    }
}

function print(result) {
    const { floor, corvane } = result;
    const line = (label, f, c) => `${label.padEnd(36)}${String(c ?? '-').padStart(14)}${String(f ?? '-').padStart(14)}`;
    const out = [`Soak: ${result.cycles} hibernation cycles, a reading every ${result.every}; MiB per 100 cycles (least squares)`,
        `${''.padEnd(36)}${'Corvane'.padStart(14)}${'Floor'.padStart(14)}`];
    for (const [label, key] of [['host', 'host'], ['shell / main page', 'page'], ['whole tree', 'tree']]) {
        out.push(line(`${label}, PSS`, floor.slopes[key].pss, corvane.slopes[key].pss));
        out.push(line(`${label}, anonymous`, floor.slopes[key].anon, corvane.slopes[key].anon));
        out.push(line(`${label}, PSS, second half`, floor.secondHalf[key].pss, corvane.secondHalf[key].pss));
    }
    const first = (r) => r.readings[0];
    const last = (r) => r.readings.at(-1);
    out.push(line('whole tree, first / last (MiB)', `${first(floor).tree.mib} / ${last(floor).tree.mib}`, `${first(corvane).tree.mib} / ${last(corvane).tree.mib}`));
    out.push(line('shell / main page anon, first / last', `${first(floor).page?.anonMib} / ${last(floor).page?.anonMib}`, `${first(corvane).page?.anonMib} / ${last(corvane).page?.anonMib}`));
    // The first hibernation against the program with its main page alone: what the first services
    // left behind once they were closed.
    const over = (r, key) => `+${round1(first(r).tree[key] - r.alone.tree[key])}`;
    const pct = (r, key) => `+${round1(((first(r).tree[key] - r.alone.tree[key]) / r.alone.tree[key]) * 100)} %`;
    out.push(line('after cycle 1 over alone, PSS', pct(floor, 'mib'), pct(corvane, 'mib')));
    out.push(line('after cycle 1 over alone, anon MiB', over(floor, 'anonMib'), over(corvane, 'anonMib')));
    out.push(line('time (s)', floor.seconds, corvane.seconds));
    out.push(`Goal: each Corvane slope at most the floor's. Readings beside other WebKit programs: ${result.foreignWebKitReadings}.`);
    return out.join('\n');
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
    const services = soakServices(server);
    const ctx = { options, bins, server, services };
    const started = Date.now();
    const result = { cycles: options.cycles, every: options.every, load: os.loadavg().map(round1) };
    try {
        result.floor = await floorSoak(ctx);
        result.corvane = await corvaneSoak(ctx);
        result.notificationsShown = desktop ? desktop.notifications().length : null;
        result.downloadsServed = server.requests.filter((r) => r.path === '/file').length;
    } finally {
        await desktop?.stop();
        await server.close();
        fs.rmSync(tmp, { recursive: true, force: true });
    }
    result.seconds = Math.round((Date.now() - started) / 1000);
    result.loadAtEnd = os.loadavg().map(round1);
    result.foreignWebKitReadings = [...result.floor.readings, ...result.corvane.readings].filter((r) => r.foreignWebKit > 0).length;
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(options.out, JSON.stringify(result, null, 2) + '\n');
    process.stdout.write(print(result) + `\nNotifications shown: ${result.notificationsShown}; files downloaded: `
        + `${result.downloadsServed}; load average ${result.load.join(' ')} at the start, ${result.loadAtEnd.join(' ')} at the end; `
        + `${result.seconds} s in all. JSON: ${path.relative(process.cwd(), options.out)}\n`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
    main().catch((error) => {
        process.stderr.write(`soak: ${error.stack || error}\n`);
        process.exit(1);
    });
}
