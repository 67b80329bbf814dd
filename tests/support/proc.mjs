// Reading a process tree and its memory from /proc, for the end-to-end tests. The program's web and
// network processes (and the sandbox's helpers around them) are all descendants of its own process,
// so the tree under its pid is what it costs.

import { readdirSync, readFileSync, readlinkSync } from "node:fs";

// One snapshot of every process on the machine: pid -> { pid, ppid, comm }. Processes that end while
// the snapshot is taken are skipped.
function allProcesses() {
    const processes = new Map();
    for (const name of readdirSync("/proc")) {
        if (!/^\d+$/.test(name))
            continue;
        let stat;
        try {
            stat = readFileSync(`/proc/${name}/stat`, "latin1");
        } catch {
            continue;
        }
        // The command name is in parentheses and may itself hold spaces or parentheses: the fields
        // after it start behind the last ")".
        const close = stat.lastIndexOf(")");
        const comm = stat.slice(stat.indexOf("(") + 1, close);
        const fields = stat.slice(close + 2).split(" ");
        const state = fields[0];
        if (state === "Z" || state === "X")
            continue;
        processes.set(Number(name), { pid: Number(name), ppid: Number(fields[1]), comm });
    }
    return processes;
}

// The process with this pid and all its living descendants.
export function processTree(rootPid) {
    const processes = allProcesses();
    if (!processes.has(rootPid))
        return [];
    const children = new Map();
    for (const p of processes.values()) {
        if (!children.has(p.ppid))
            children.set(p.ppid, []);
        children.get(p.ppid).push(p);
    }
    const tree = [];
    const queue = [processes.get(rootPid)];
    while (queue.length) {
        const p = queue.shift();
        tree.push(p);
        queue.push(...(children.get(p.pid) || []));
    }
    return tree;
}

export function isAlive(pid) {
    return allProcesses().has(pid);
}

// Proportional set size of one process in KiB, from smaps_rollup; 0 when it has gone.
export function pssKiB(pid) {
    try {
        const text = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
        const match = /^Pss:\s+(\d+) kB/m.exec(text);
        return match ? Number(match[1]) : 0;
    } catch {
        return 0;
    }
}

// The whole tree's PSS in KiB, with the per-process figures.
export function treePss(rootPid) {
    const tree = processTree(rootPid).map((p) => ({ ...p, pss: pssKiB(p.pid) }));
    return { total: tree.reduce((sum, p) => sum + p.pss, 0), processes: tree };
}

// The executable of a process, or "" when it cannot be read.
export function exeOf(pid) {
    try {
        return readlinkSync(`/proc/${pid}/exe`);
    } catch {
        return "";
    }
}

// The first process under rootPid (itself included) whose executable is `exe`.
export function findInTree(rootPid, exe) {
    return processTree(rootPid).find((p) => exeOf(p.pid) === exe);
}

// A one-line description of a tree for failure messages: "1234 corvane, 1240 WebKitWebProcess, ...".
export function describeTree(tree) {
    return tree.map((p) => `${p.pid} ${p.comm}${p.pss !== undefined ? ` ${Math.round(p.pss / 1024)}M` : ""}`)
        .join(", ");
}
