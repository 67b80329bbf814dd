// Processes and their memory, read from /proc.

import fs from 'node:fs';

function readStat(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        // The command name sits in parentheses and may hold blanks or parentheses itself.
        const close = text.lastIndexOf(')');
        const name = text.slice(text.indexOf('(') + 1, close);
        const fields = text.slice(close + 2).split(' ');
        return { pid, name, ppid: Number(fields[1]) };
    } catch {
        return null; // gone while we looked
    }
}

export function allProcesses() {
    const list = [];
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        const stat = readStat(Number(entry));
        if (stat) list.push(stat);
    }
    return list;
}

// The process and every descendant, children of children included (the sandbox's bwrap and
// the WebKit processes inside it are descendants of the program).
export function processTree(rootPid) {
    const list = allProcesses();
    const children = new Map();
    for (const p of list) {
        if (!children.has(p.ppid)) children.set(p.ppid, []);
        children.get(p.ppid).push(p);
    }
    const root = list.find((p) => p.pid === rootPid);
    if (!root) return [];
    const tree = [root];
    for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i].pid) || []));
    return tree;
}

export function pssKiB(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        const match = /^Pss:\s+(\d+) kB/m.exec(text);
        return match ? Number(match[1]) : 0;
    } catch {
        return 0; // exited while we looked
    }
}

// PSS of the whole tree, in MiB, with the share of each kind of process.
export function treePss(rootPid) {
    const tree = processTree(rootPid);
    const byName = {};
    let total = 0;
    for (const p of tree) {
        const kib = pssKiB(p.pid);
        total += kib;
        byName[p.name] = (byName[p.name] || 0) + kib;
    }
    const mib = (kib) => Math.round((kib / 1024) * 10) / 10;
    return {
        mib: mib(total),
        processes: tree.length,
        byName: Object.fromEntries(Object.entries(byName).map(([k, v]) => [k, mib(v)])),
    };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Several readings a little apart, the median kept: a page's timers move PSS a little.
export async function settledPss(rootPid, { samples = 3, gapMs = 700 } = {}) {
    const readings = [];
    for (let i = 0; i < samples; i++) {
        if (i) await sleep(gapMs);
        readings.push(treePss(rootPid));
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
