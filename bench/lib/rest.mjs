// What a program costs while nobody touches it: the processor time its processes take over a
// stretch of rest, read from /proc. The services' own pages run the same in Corvane and in the
// floor, so the figure that shows what the hub adds is that of the hub's own two processes:
// the main process and the web process of its main page (the oldest web process of the tree).

import fs from 'node:fs';
import os from 'node:os';
import { processTree, sleep } from './proc.mjs';

const TICK_MS = 1000 / 100; // USER_HZ is 100 on Linux

// A process's processor ticks used so far (user and system) and its start time in ticks since
// boot: null once it has gone.
export function processStat(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
        const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
        // Fields after the name, from the third field of the file: utime is the 14th, stime the
        // 15th and starttime the 22nd of the whole line.
        return { cpuTicks: Number(fields[11]) + Number(fields[12]), started: Number(fields[19]) };
    } catch {
        return null;
    }
}

function hubProcesses(rootPid) {
    const tree = processTree(rootPid);
    const web = tree
        .filter((p) => p.comm.startsWith('WebKitWebProces'))
        .map((p) => ({ pid: p.pid, started: processStat(p.pid)?.started ?? Infinity }))
        .sort((a, b) => a.started - b.started);
    return { tree: tree.map((p) => p.pid), hub: [rootPid, ...(web.length ? [web[0].pid] : [])] };
}

function ticks(pids) {
    const out = new Map();
    for (const pid of pids) {
        const s = processStat(pid);
        if (s) out.set(pid, s.cpuTicks);
    }
    return out;
}

// Processor time over `ms` of rest, in milliseconds per minute: the whole tree's and the hub's
// own two processes'; and in milliseconds over the whole stretch, also the main process's alone.
// Processes that start or end during the stretch count from when they are seen to when they are
// last seen.
export async function restCpu(rootPid, ms) {
    const { tree, hub } = hubProcesses(rootPid);
    const before = ticks(tree);
    await sleep(ms);
    const after = ticks(tree);
    const used = (pids) => pids.reduce((sum, pid) => sum + Math.max(0, (after.get(pid) ?? before.get(pid) ?? 0) - (before.get(pid) ?? 0)), 0);
    const perMinute = (t) => Math.round(((t * TICK_MS) / ms) * 60000);
    return {
        seconds: ms / 1000,
        treeMsPerMin: perMinute(used(tree)),
        hubMsPerMin: perMinute(used(hub)),
        treeMs: used(tree) * TICK_MS,
        hubMs: used(hub) * TICK_MS,
        mainMs: used([rootPid]) * TICK_MS,
        cores: os.cpus().length,
    };
}
