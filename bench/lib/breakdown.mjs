// Where the shell alone's memory goes: Corvane with its shell page and no service, and the floor
// with its main page, side by side, each process's PSS split by what its mappings hold.
//
//   bench/run BUILD_DIR --breakdown [--settle MS]
//
// The kinds: the process's own anonymous memory (heaps, stacks, the JavaScript heap), shared
// memory and buffers, the engine's libraries (WebKit, JavaScriptCore), ICU's code and data,
// fonts, the toolkit's libraries and the rest of the libraries.

import fs from 'node:fs';
import path from 'node:path';
import { CorvaneSession, benchProfile } from './corvane.mjs';
import { Floor } from './floor.mjs';
import { processTree, settledPss, sleep } from './proc.mjs';
import { makeProfile } from '../../tests/support/profile.mjs';
import { round1 } from './stats.mjs';

const KINDS = [
    ['javascriptcore', /libjavascriptcoregtk/],
    ['webkit', /libwebkit2gtk|WebKitWebProcess|WebKitNetworkProcess/],
    ['icu', /libicu|icudt/],
    ['fonts', /\.(ttf|otf|ttc|pcf|woff2?)(\.gz)?$|fontconfig/],
    ['toolkit', /libgtk|libgdk|libglib|libgio|libgobject|libcairo|libpango|libharfbuzz|libsoup|libatk|libepoxy/],
    ['other libraries', /\.so(\.|$)|^\//],
];

function kindOf(name) {
    if (name === '' || name.startsWith('[')) return 'anonymous';
    if (name.startsWith('/memfd:') || name.startsWith('/dev/shm') || name.endsWith('(deleted)')) return 'shared memory';
    for (const [kind, pattern] of KINDS) if (pattern.test(name)) return kind;
    return 'other libraries';
}

// PSS in KiB of one process by kind of mapping, read from /proc/PID/smaps.
export function processBreakdown(pid) {
    const out = {};
    let text;
    try {
        text = fs.readFileSync(`/proc/${pid}/smaps`, 'latin1');
    } catch {
        return out;
    }
    let name = '';
    for (const line of text.split('\n')) {
        const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ (\d+)\s*(.*)$/.exec(line);
        if (head) {
            name = head[2];
            continue;
        }
        const pss = /^Pss:\s+(\d+) kB/.exec(line);
        if (!pss) continue;
        const kind = kindOf(name);
        out[kind] = (out[kind] || 0) + Number(pss[1]);
    }
    return out;
}

function role(pid) {
    try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
        return stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    } catch {
        return '?';
    }
}

// Each process of the tree (by its name; processes of the same name are added up) by kind.
function treeBreakdown(rootPid) {
    const byProcess = {};
    for (const p of processTree(rootPid)) {
        const name = p.pid === rootPid ? 'main process' : role(p.pid);
        const parts = processBreakdown(p.pid);
        const into = (byProcess[name] ??= {});
        for (const [k, v] of Object.entries(parts)) into[k] = (into[k] || 0) + v;
    }
    const mib = (kib) => round1(kib / 1024);
    return Object.fromEntries(Object.entries(byProcess).map(([name, parts]) => [
        name,
        { total: mib(Object.values(parts).reduce((a, b) => a + b, 0)), ...Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, mib(v)])) },
    ]));
}

export async function shellBreakdown({ build, settleMs = 6000 }) {
    process.env.CORVANE_BIN = path.join(build, 'host', 'corvane');
    const out = {};
    {
        const profile = makeProfile('breakdown-floor');
        const floor = Floor.start(path.join(build, 'bench', 'corvane_floor'), {
            dataDir: path.join(profile.root, 'services'),
            env: { ...process.env, ...profile.env },
        });
        try {
            await floor.waitEvent('load-finished', 'main');
            await sleep(settleMs);
            await settledPss(floor.pid);
            out.floor = treeBreakdown(floor.pid);
        } finally {
            await floor.stop();
        }
    }
    {
        // One service in the list, never opened: the shell alone, as the memory phase measures it.
        const service = { id: 'svc-1', name: 'Light 1', kind: 'light', url: 'http://127.0.0.1:9/light?id=svc-1' };
        const session = await CorvaneSession.start(benchProfile([service]));
        try {
            await session.waitFor(`!document.querySelector('.viewport .empty-state')?.textContent.startsWith('Loading')`);
            await sleep(settleMs);
            await settledPss(session.pid);
            out.corvane = treeBreakdown(session.pid);
        } finally {
            await session.stop();
        }
    }
    return out;
}

function print(out) {
    const kinds = ['anonymous', 'shared memory', 'webkit', 'javascriptcore', 'icu', 'fonts', 'toolkit', 'other libraries'];
    console.log(['program', 'process', 'total', ...kinds].map((h, i) => h.padEnd(i < 2 ? 22 : 10)).join(''));
    for (const [program, processes] of Object.entries(out)) {
        for (const [name, parts] of Object.entries(processes))
            console.log([program, name, parts.total, ...kinds.map((k) => parts[k] ?? 0)].map((v, i) => String(v).padEnd(i < 2 ? 22 : 10)).join(''));
    }
}

if (import.meta.url === `file://${process.argv[1]}`) {
    const args = process.argv.slice(2).filter((a) => a !== '--breakdown');
    const settle = args.indexOf('--settle');
    const settleMs = settle >= 0 ? Number(args.splice(settle, 2)[1]) : undefined;
    const out = await shellBreakdown({ build: path.resolve(args[0]), settleMs });
    print(out);
    process.exit(0);
}
