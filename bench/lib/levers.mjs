// The engine's memory levers, measured in the floor: the GTK 3 floor with its default settings
// against the same floor with one engine setting changed, and against the floor on GTK 4 and
// the WebKitGTK 6.0 API. bench/levers starts this under a private D-Bus session and Xvfb.
//
//   node bench/lib/levers.mjs BUILD_DIR [--variants a,b,...] [--rounds N] [--pages light,heavy]
//        [--settle MS] [--loads N] [--out FILE]
//
// Pages: "light" and "heavy" are the benchmark's pages; "navigated" loads the heavy page and
// then follows a link to the light one in the same webview, which is where a back-forward
// cache keeps a page a hub will not go back to.
//
// Each round starts every variant once per kind of page, in an order that turns by one each
// round, so that a drift in the machine's load falls on all of them alike. A run reads the
// whole tree at 0, 1, 3 and 6 service webviews, all of one kind of page: PSS, its anonymous
// part (which other programs' use of the same libraries does not move) and the private pages
// (USS), and counts the network processes. Once per floor it checks that two services' cookies
// stay apart. Figures are medians over the rounds; nothing passes or fails.
//
// With --loads N (default 0: none) it also times page loads in every variant, interleaved:
// a cold start (the add command to the heavy page's load event, as the benchmark's cold start)
// and then the same address loaded again in that webview (a reload that finds the script in
// the caches), N of each.

import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeProfile } from '../../tests/support/profile.mjs';
import { Floor } from './floor.mjs';
import { processTree, sleep } from './proc.mjs';
import { startServer } from './server.mjs';
import { median, round1 } from './stats.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '..', '..');
const COUNTS = [1, 3, 6];

// What each variant runs: which floor and which switches (see bench/floor/floor.cpp).
const VARIANTS = {
    'gtk3': { floor: 'gtk3', args: [] },
    'gtk4': { floor: 'gtk4', args: [] },
    // GTK 4 draws its windows with GL by default, which on a machine without a GPU means a
    // software renderer in the program's own process; this variant draws with cairo instead.
    'gtk4-cairo': { floor: 'gtk4', args: [], env: { GSK_RENDERER: 'cairo' } },
    'cache-viewer': { floor: 'gtk3', args: ['--cache-model', 'viewer'] },
    'cache-document': { floor: 'gtk3', args: ['--cache-model', 'document'] },
    // The floor, like the program, runs without the back-forward cache; this is the engine's default.
    'page-cache-on': { floor: 'gtk3', args: ['--page-cache', 'on'] },
    // Web processes: start releasing memory at 40 and 60 MiB of a 200 MiB limit, looked at
    // every 5 s (the engine looks every 30 s and, by default, against a limit taken from the
    // machine's memory, so it never acts on a hub's pages).
    'pressure': { floor: 'gtk3', args: ['--pressure', '200:0.2:0.3:5'] },
    // The same far tighter, past what a hub could live with: the ceiling of this lever.
    'pressure-tight': { floor: 'gtk3', args: ['--pressure', '100:0.15:0.25:5'] },
    'network-pressure': { floor: 'gtk3', args: ['--network-pressure', '100:0.1:0.2:5'] },
};

function parseArgs(argv) {
    const options = {
        build: null,
        variants: ['gtk3', 'gtk4', 'gtk4-cairo', 'cache-viewer', 'cache-document', 'page-cache-on', 'pressure', 'network-pressure'],
        rounds: 2,
        pages: ['light', 'heavy'],
        settleMs: 6000,
        loads: 0,
        out: path.join(top, 'bench', 'results', 'levers.json'),
    };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
            return argv[++i];
        };
        if (a === '--variants') options.variants = value().split(',');
        else if (a === '--rounds') options.rounds = Number(value());
        else if (a === '--pages') options.pages = value().split(',');
        else if (a === '--settle') options.settleMs = Number(value());
        else if (a === '--loads') options.loads = Number(value());
        else if (a === '--out') options.out = path.resolve(value());
        else if (!a.startsWith('--') && !options.build) options.build = path.resolve(a);
        else throw new Error(`unknown argument ${a}`);
    }
    if (!options.build) throw new Error('usage: levers.mjs BUILD_DIR [options]');
    for (const v of options.variants) if (!VARIANTS[v]) throw new Error(`unknown variant ${v}`);
    return options;
}

const log = (text) => process.stderr.write(`[levers] ${text}\n`);

// CPU time a process has used, in seconds (user and system).
function cpuSeconds(pid) {
    try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return (Number(fields[11]) + Number(fields[12])) / 100;
    } catch {
        return 0;
    }
}

function rollup(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
        const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
        return {
            pss: field('Pss'),
            anon: field('Pss_Anon') + field('Pss_Shmem'),
            private: field('Private_Clean') + field('Private_Dirty'),
        };
    } catch {
        return { pss: 0, anon: 0, private: 0 };
    }
}

// One reading of the whole tree, in MiB, with the share of each kind of process.
function reading(rootPid) {
    const tree = processTree(rootPid);
    const total = { pss: 0, anon: 0, private: 0 };
    const byName = {};
    let cpu = 0;
    for (const p of tree) {
        cpu += cpuSeconds(p.pid);
        const r = rollup(p.pid);
        for (const k of Object.keys(total)) total[k] += r[k];
        const entry = (byName[p.comm] ??= { count: 0, pss: 0, anon: 0 });
        entry.count++;
        entry.pss += r.pss;
        entry.anon += r.anon;
    }
    const mib = (kib) => round1(kib / 1024);
    return {
        pss: mib(total.pss),
        anon: mib(total.anon),
        private: mib(total.private),
        processes: tree.length,
        cpuSeconds: round1(cpu),
        networkProcesses: tree.filter((p) => p.comm.startsWith('WebKitNetworkPr')).length,
        webProcesses: tree.filter((p) => p.comm.startsWith('WebKitWebProces')).length,
        byName: Object.fromEntries(Object.entries(byName).map(([k, v]) => [k, { count: v.count, pss: mib(v.pss),
            anon: mib(v.anon) }])),
    };
}

// The median of three readings a little apart (by PSS).
async function settled(rootPid) {
    const readings = [];
    for (let i = 0; i < 3; i++) {
        if (i) await sleep(700);
        readings.push(reading(rootPid));
    }
    readings.sort((a, b) => a.pss - b.pss);
    return readings[1];
}

function floorHome(tmp, label) {
    process.env.CORVANE_E2E_TMP = tmp;
    const profile = makeProfile(label);
    return { dataDir: path.join(profile.root, 'services'), env: { ...process.env, ...profile.env } };
}

async function measureRun(ctx, variant, kind, runId) {
    const { options, bins, server } = ctx;
    const spec = VARIANTS[variant];
    const home = floorHome(ctx.tmp, `${variant}-${kind}`);
    const floor = Floor.start(bins[spec.floor], { ...home, env: { ...home.env, ...spec.env }, args: spec.args });
    const points = {};
    try {
        await floor.waitEvent('load-finished', 'main');
        await sleep(options.settleMs);
        points[0] = await settled(floor.pid);
        let open = 0;
        for (const count of COUNTS) {
            while (open < count) {
                const id = `${runId}-${open + 1}`;
                const since = Date.now();
                const { id: view } = await floor.add(server.url(kind === 'navigated' ? 'heavy' : kind, id));
                await server.waitBeacon(id, since);
                if (kind === 'navigated') {
                    const next = `${id}-next`;
                    const left = Date.now();
                    floor.send(`load ${view} ${server.url('light', next)}`);
                    await server.waitBeacon(next, left);
                }
                open++;
            }
            await sleep(options.settleMs);
            points[count] = await settled(floor.pid);
        }
        const errors = floor.events.filter((e) => e.kind === 'error').map((e) => e.text);
        if (errors.length) log(`${variant}: ${errors.join('; ')}`);
    } finally {
        await floor.stop();
    }
    return points;
}

// Two services of one floor on the same origin: each sets a cookie named after itself, then
// loads a page whose request the server records. A shared cookie jar shows up as the second
// service's request carrying the first one's cookie.
async function cookieCheck(ctx, floorKind) {
    const seen = new Map();
    const waiters = new Map();
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        const id = url.searchParams.get('id') ?? '';
        if (url.pathname === '/set') {
            res.writeHead(200, { 'content-type': 'text/html', 'set-cookie': `svc-${id}=1; Max-Age=3600; Path=/`,
                'cache-control': 'no-store' });
            res.end(`<!doctype html><script>addEventListener('load',()=>location.replace('/check?id=${id}'))</script>`);
        } else if (url.pathname === '/check') {
            seen.set(id, req.headers.cookie ?? '');
            waiters.get(id)?.();
            res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
            res.end('<!doctype html><p>checked</p>');
        } else {
            res.writeHead(404);
            res.end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    const floor = Floor.start(ctx.bins[floorKind], floorHome(ctx.tmp, `cookies-${floorKind}`));
    try {
        await floor.waitEvent('load-finished', 'main');
        for (const id of ['a', 'b']) {
            const checked = new Promise((resolve) => waiters.set(id, resolve));
            await floor.add(`${origin}/set?id=${id}`);
            await Promise.race([checked, sleep(20000)]);
        }
    } finally {
        await floor.stop();
        server.closeAllConnections();
        await new Promise((resolve) => server.close(resolve));
    }
    const a = seen.get('a') ?? null;
    const b = seen.get('b') ?? null;
    return { a, b, separate: a === 'svc-a=1' && b === 'svc-b=1' };
}

// Cold start and reload of the heavy page, each variant in turn, `loads` times: the floor of
// each variant stays up, and every cold start gets a fresh webview (with its own cache).
async function loadTimes(ctx) {
    const { options, bins, server } = ctx;
    const floors = {};
    const times = {};
    try {
        for (const variant of options.variants) {
            const spec = VARIANTS[variant];
            const home = floorHome(ctx.tmp, `loads-${variant}`);
            floors[variant] = Floor.start(bins[spec.floor], { ...home, env: { ...home.env, ...spec.env }, args: spec.args });
            await floors[variant].waitEvent('load-finished', 'main');
            times[variant] = { cold: [], reload: [] };
        }
        for (let i = -1; i < options.loads; i++) {
            for (const variant of options.variants) {
                const floor = floors[variant];
                const id = `load-${variant}-${i + 1}`;
                const url = server.url('heavy', id);
                const sent = Date.now();
                const { id: view } = await floor.add(url);
                const cold = await server.waitBeacon(id, sent);
                await sleep(300);
                const again = Date.now();
                floor.send(`load ${view} ${url}`);
                const reload = await server.waitBeacon(id, again);
                floor.send(`close ${view}`);
                await floor.waitEvent('closed', view);
                if (i >= 0) {
                    times[variant].cold.push(cold.loadedAt - sent);
                    times[variant].reload.push(reload.loadedAt - again);
                }
                await sleep(600);
            }
        }
    } finally {
        for (const floor of Object.values(floors)) await floor.stop();
    }
    return Object.fromEntries(Object.entries(times).map(([v, t]) => [v, {
        coldMs: round1(median(t.cold)), reloadMs: round1(median(t.reload)), n: t.cold.length, samples: t }]));
}

function perService(points, field) {
    return Object.fromEntries(COUNTS.map((n) => [n, round1((points[n][field] - points[0][field]) / n)]));
}

function summarise(runs) {
    // runs: [{ variant, kind, points }] -> per variant and kind, the medians over rounds.
    const out = {};
    for (const { variant, kind, points } of runs) {
        const slot = ((out[variant] ??= {})[kind] ??= { runs: [] });
        slot.runs.push(points);
    }
    for (const kinds of Object.values(out)) {
        for (const slot of Object.values(kinds)) {
            const med = (f) => round1(median(slot.runs.map(f)));
            slot.alone = { pss: med((p) => p[0].pss), anon: med((p) => p[0].anon), private: med((p) => p[0].private),
                networkProcesses: med((p) => p[0].networkProcesses) };
            slot.each = {};
            for (const field of ['pss', 'anon', 'private']) {
                slot.each[field] = Object.fromEntries(COUNTS.map((n) => [n,
                    med((p) => perService(p, field)[n])]));
            }
            slot.networkProcesses = Object.fromEntries(COUNTS.map((n) => [n, med((p) => p[n].networkProcesses)]));
            slot.networkPssAt6 = med((p) => p[6].byName.WebKitNetworkPr?.pss ?? 0);
            // CPU seconds the whole tree had used by the reading at 6 services.
            slot.cpuAt6 = med((p) => p[6].cpuSeconds);
        }
    }
    return out;
}

function table(summary, options) {
    const head = ['Variant', 'Pages', 'Alone PSS/anon', ...COUNTS.map((n) => `Each at ${n}: PSS/anon/USS`),
        'Net procs 0/1/3/6', 'Net PSS at 6', 'CPU s at 6'];
    const rows = [];
    for (const variant of options.variants) {
        for (const kind of options.pages) {
            const s = summary[variant]?.[kind];
            if (!s) continue;
            rows.push([variant, kind, `${s.alone.pss} / ${s.alone.anon}`,
                ...COUNTS.map((n) => `${s.each.pss[n]} / ${s.each.anon[n]} / ${s.each.private[n]}`),
                `${s.alone.networkProcesses}/${COUNTS.map((n) => s.networkProcesses[n]).join('/')}`,
                String(s.networkPssAt6), String(s.cpuAt6)]);
        }
    }
    const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
    const line = (c) => '| ' + c.map((x, i) => x.padEnd(widths[i])).join(' | ') + ' |';
    return [line(head), '|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|', ...rows.map(line)].join('\n');
}

async function main() {
    const options = parseArgs(process.argv.slice(2));
    const bins = {
        gtk3: path.join(options.build, 'bench', 'corvane_floor'),
        gtk4: path.join(options.build, 'bench', 'corvane_floor_gtk4'),
    };
    const floors = [...new Set(options.variants.map((v) => VARIANTS[v].floor))];
    for (const f of floors) {
        if (!fs.existsSync(bins[f])) {
            throw new Error(`no floor program at ${bins[f]}`
                + (f === 'gtk4' ? ' (configure with -DCORVANE_FLOOR_GTK4=ON and build corvane_floor_gtk4)' : ''));
        }
    }
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-levers-'));
    const server = await startServer();
    const ctx = { options, bins, tmp, server };
    const runs = [];
    const cookies = {};
    let serial = 0;
    try {
        for (const f of floors) {
            cookies[f] = await cookieCheck(ctx, f);
            log(`cookies in ${f}: ${JSON.stringify(cookies[f])}`);
        }
        for (let round = 0; round < options.rounds; round++) {
            for (const kind of options.pages) {
                const order = options.variants.map((_, i) => options.variants[(i + round) % options.variants.length]);
                for (const variant of order) {
                    const points = await measureRun(ctx, variant, kind, `r${serial++}`);
                    runs.push({ round, variant, kind, points });
                    log(`round ${round + 1} ${variant} ${kind}: ` + [0, ...COUNTS].map((n) =>
                        `${n}: ${points[n].pss}/${points[n].anon} MiB, ${points[n].networkProcesses} net`).join('; '));
                }
            }
        }
    } finally {
        await server.close();
        fs.rmSync(tmp, { recursive: true, force: true });
    }
    const summary = summarise(runs);
    let loads = null;
    if (options.loads > 0) {
        const server2 = await startServer();
        const tmp2 = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-levers-'));
        try {
            loads = await loadTimes({ ...ctx, server: server2, tmp: tmp2 });
        } finally {
            await server2.close();
            fs.rmSync(tmp2, { recursive: true, force: true });
        }
    }
    const load = os.loadavg().map((x) => round1(x));
    const report = {
        date: new Date().toISOString(),
        loadAverage: load,
        options: { ...options, build: path.relative(top, options.build) },
        variants: Object.fromEntries(options.variants.map((v) => [v, VARIANTS[v]])),
        cookies,
        summary,
        loads,
        runs,
    };
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(options.out, JSON.stringify(report, null, 2) + '\n');
    process.stdout.write(`\nFloor memory levers, ${options.rounds} round(s), load average ${load.join(' ')}; MiB, `
        + 'medians; "each at n" is (tree at n - tree alone) / n\n\n');
    process.stdout.write(table(summary, options) + '\n\n');
    if (loads) {
        process.stdout.write('Heavy page, median ms: ' + Object.entries(loads).map(([v, l]) =>
            `${v} cold ${l.coldMs} / reload ${l.reloadMs}`).join('; ') + ` (n = ${options.loads})\n`);
    }
    for (const [f, c] of Object.entries(cookies)) {
        process.stdout.write(`Cookies, ${f}: ${c.separate ? 'separate' : 'NOT separate'} (a sent "${c.a}", b sent "${c.b}")\n`);
    }
    process.stdout.write(`Figures as JSON: ${path.relative(process.cwd(), options.out)}\n`);
}

main().catch((error) => {
    process.stderr.write(`levers: ${error.stack || error}\n`);
    process.exit(1);
});
