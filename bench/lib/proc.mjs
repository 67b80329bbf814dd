// Memory of a process tree as the benchmark reports it, on top of the end-to-end tests' /proc reader.

import fs from 'node:fs';
import { processTree, pssKiB } from '../../tests/support/proc.mjs';

// WebKit web and network processes that belong to no tree being measured. They share the
// engine's library pages with ours, so PSS splits those pages with them and reads low: a
// figure taken beside another WebKit program is marked.
function foreignWebKit(tree) {
    const ours = new Set(tree.map((p) => p.pid));
    let count = 0;
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry) || ours.has(Number(entry))) continue;
        try {
            const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
            const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
            if (/^WebKit(Web|Network|GPU)Pro/.test(comm)) count++;
        } catch {}
    }
    return count;
}

export { processTree };

// The anonymous and shared-memory part of a process's PSS in KiB: the heaps, stacks and
// buffers that are the process's own. Unlike the file-backed part (the libraries), it does not
// shrink when another program maps the same libraries, so it stays comparable on a busy machine.
function anonPssKiB(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
        const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
        return field('Pss_Anon') + field('Pss_Shmem');
    } catch {
        return 0;
    }
}

// The processes of one program: the tree under its pid, or, when `root` is a function, the
// trees under each pid it answers (a program with helpers that leave its tree).
function programProcesses(root) {
    if (typeof root !== 'function') return processTree(root);
    const seen = new Map();
    for (const pid of root()) for (const p of processTree(pid)) seen.set(p.pid, p);
    return [...seen.values()];
}

// PSS of the whole tree, in MiB, with the share of each kind of process: by command name, and
// when `kindOf(pid)` is given (a program whose processes all have one name), by what it answers,
// with the number of processes of each kind. `rootPid` is a pid or a function answering the
// pids of the program's trees. Processes of the kinds in `excludeKinds` are left out of the
// figures and reported apart, under `excluded`.
export function treePss(rootPid, kindOf = null, excludeKinds = []) {
    const tree = programProcesses(rootPid);
    const byName = {};
    const byType = {};
    const excluded = {};
    let left = 0;
    let total = 0;
    let anon = 0;
    for (const p of tree) {
        const kib = pssKiB(p.pid);
        const kind = kindOf ? kindOf(p.pid) ?? 'gone' : null;
        if (excludeKinds.includes(kind)) {
            excluded[kind] = (excluded[kind] || 0) + kib;
            left++;
            continue;
        }
        total += kib;
        anon += anonPssKiB(p.pid);
        byName[p.comm] = (byName[p.comm] || 0) + kib;
        if (kindOf) {
            byType[kind] ??= { kib: 0, processes: 0 };
            byType[kind].kib += kib;
            byType[kind].processes++;
        }
    }
    const mib = (kib) => Math.round((kib / 1024) * 10) / 10;
    return {
        mib: mib(total),
        anonMib: mib(anon),
        processes: tree.length - left,
        foreignWebKit: foreignWebKit(tree),
        byName: Object.fromEntries(Object.entries(byName).map(([k, v]) => [k, mib(v)])),
        ...(kindOf ? {
            byType: Object.fromEntries(Object.entries(byType).map(([k, v]) => [k, { mib: mib(v.kib), processes: v.processes }])),
            excluded: Object.fromEntries(Object.entries(excluded).map(([k, v]) => [k, mib(v)])),
        } : {}),
    };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Several readings a little apart, the median kept: a page's timers move PSS a little. Each
// reading waits, for a bounded time, until no other program's WebKit process is running, since
// those split the shared library pages with ours; one taken beside them anyway is marked.
export async function settledPss(rootPid, { samples = 3, gapMs = 700, quietWaitMs = 90000, kindOf = null,
    excludeKinds = [] } = {}) {
    const readings = [];
    const quietUntil = Date.now() + quietWaitMs;
    for (let i = 0; i < samples; i++) {
        if (i) await sleep(gapMs);
        let reading = treePss(rootPid, kindOf, excludeKinds);
        while (reading.foreignWebKit > 0 && Date.now() < quietUntil) {
            await sleep(500);
            reading = treePss(rootPid, kindOf, excludeKinds);
        }
        readings.push(reading);
    }
    readings.sort((a, b) => a.mib - b.mib);
    return readings[Math.floor(readings.length / 2)];
}

// Waits until the tree has at most `count` processes (closed webviews' processes take a
// moment to exit), or the time runs out. Answers the count reached.
export async function waitTreeSize(rootPid, count, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    let size = processTree(rootPid).length;
    while (size > count && Date.now() < end) {
        await sleep(200);
        size = processTree(rootPid).length;
    }
    return size;
}

// Ends a process and everything under it: TERM first, KILL for what is left.
export async function killTree(rootPid, graceMs = 3000) {
    const pids = processTree(rootPid).map((p) => p.pid);
    for (const pid of pids) {
        try {
            process.kill(pid, 'SIGTERM');
        } catch {}
    }
    const end = Date.now() + graceMs;
    const alive = () => pids.filter((pid) => !isZombie(pid));
    while (alive().length && Date.now() < end) await sleep(100);
    for (const pid of alive()) {
        try {
            process.kill(pid, 'SIGKILL');
        } catch {}
    }
}

// A process that is gone counts as one.
function isZombie(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        return text.slice(text.lastIndexOf(')') + 2).startsWith('Z');
    } catch {
        return true;
    }
}
