// The soak's plan and arithmetic, without a program: which cycles go together, when the memory
// is read, the fitted slopes and the command line.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { cpuSampler, pair, parseArgs, rounds, slopePer100, soakServices, summarise } from './soak.mjs';

describe('rounds', () => {
    const cases = [
        // cycles, every, pairs -> rounds as first-last, R where the memory is read
        [12, 6, 2, '1-1R 2-3 4-5 6-6R 7-8 9-10R 11-12R'],
        [7, 50, 1, '1-1R 2-2 3-3 4-4 5-5 6-6 7-7R'],
        [5, 2, 2, '1-1R 2-2R 3-4R 5-5R'],
        [1, 50, 2, '1-1R'],
    ];
    for (const [cycles, every, pairs, expected] of cases) {
        test(`${cycles} cycles, a reading every ${every}, up to ${pairs} a round`, () => {
            const got = rounds({ cycles, every, pairs }).map((r) => `${r.first}-${r.last}${r.read ? 'R' : ''}`).join(' ');
            assert.equal(got, expected);
        });
    }

    test('a full run covers every cycle once, reads every tenth up to 100 and every fiftieth after', () => {
        const plan = rounds({ cycles: 1000, every: 50, pairs: 2 });
        const covered = plan.flatMap((r) => Array.from({ length: r.last - r.first + 1 }, (_, i) => r.first + i));
        assert.deepEqual(covered, Array.from({ length: 1000 }, (_, i) => i + 1));
        assert.ok(plan.every((r) => r.last - r.first < 2));
        const read = plan.filter((r) => r.read).map((r) => r.last);
        assert.deepEqual(read, [1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100,
            ...Array.from({ length: 18 }, (_, i) => 150 + i * 50)]);
    });

    test('no service is opened twice in a round', () => {
        const services = ['a', 'b', 'c', 'd', 'e', 'f'];
        for (const r of rounds({ cycles: 60, every: 50, pairs: 2 })) {
            const opened = [];
            for (let cycle = r.first; cycle <= r.last; cycle++) opened.push(...pair(services, cycle));
            assert.equal(new Set(opened).size, opened.length, `round ${r.first}-${r.last}: ${opened}`);
        }
    });
});

test('the two programs load the same pages under ids of their own', () => {
    const server = { url: (kind, id) => `/${kind}?id=${id}`, busyUrl: (id, does) => `/busy?id=${id}&does=${does}` };
    const floor = soakServices(server, 'floor');
    const corvane = soakServices(server, 'soak');
    assert.deepEqual(floor.map((s) => s.does), corvane.map((s) => s.does));
    assert.deepEqual(floor.map((s) => s.url.replace(/id=[^&]*/, '')), corvane.map((s) => s.url.replace(/id=[^&]*/, '')));
    const ids = [...floor, ...corvane].map((s) => s.id);
    assert.equal(new Set(ids).size, 12);
});

describe('slopes', () => {
    test('fits a line through noisy points and answers nothing without two distinct cycles', () => {
        assert.equal(slopePer100([{ x: 0, y: 10 }, { x: 50, y: 12 }, { x: 100, y: 14 }]), 4);
        assert.equal(slopePer100([{ x: 0, y: 10 }, { x: 100, y: 12 }, { x: 100, y: 16 }]), 4);
        assert.equal(slopePer100([{ x: 10, y: 1 }]), null);
        assert.equal(slopePer100([{ x: 10, y: 1 }, { x: 10, y: 2 }]), null);
    });

    test('a growth that stops early shows over the run, not from 50 to 100 or over the second half', () => {
        const reading = (cycle, mib) => ({ cycle, host: { mib, anonMib: mib }, page: null, tree: { mib, anonMib: mib } });
        const readings = [reading(1, 10), reading(10, 15), reading(50, 20), reading(100, 20), reading(150, 20), reading(200, 20)];
        const fit = summarise(readings);
        assert.ok(fit.slopes.tree.anon > 1);
        assert.equal(fit.fiftyToHundred.tree.anon, 0);
        assert.equal(fit.secondHalf.host.pss, 0);
        assert.equal(fit.slopes.page.anon, null);
    });
});

// A process of the tree that ends between two samples still counts with what it had used when
// last seen; one that began after the sampler counts whole; a pid used again is another process.
test('processor time counts the processes that ended during the run', () => {
    let procs = { 1: ['a', 100], 2: ['b', 50] }; // pid: [start time, ticks used]
    let sample;
    const sampler = cpuSampler(0, {
        tree: () => Object.keys(procs).map((pid) => ({ pid: Number(pid) })),
        stat: (pid) => (procs[pid] ? { started: procs[pid][0], cpuTicks: procs[pid][1] } : null),
        schedule: (fn) => {
            sample = fn;
            return () => {};
        },
    });
    procs = { 1: ['a', 110], 2: ['b', 70], 3: ['c', 5] };
    sample();
    procs = { 1: ['a', 130], 2: ['d', 8], 3: ['c', 45] };
    assert.equal(sampler.stop(), (30 + 20 + 45 + 8) / 100);
});

describe('command line', () => {
    test('defaults, the quick form and the options', () => {
        const full = parseArgs(['build', '--soak']);
        assert.deepEqual([full.cycles, full.every, full.pairs, full.serial], [1000, 50, 2, false]);
        const quick = parseArgs(['build', '--soak', '--quick', '--pairs', '1', '--serial']);
        assert.deepEqual([quick.cycles, quick.every, quick.pairs, quick.serial], [100, 10, 1, true]);
    });

    const bad = [
        [['--soak'], /usage/],
        [['build', '--cycles', '0'], /--cycles/],
        [['build', '--every', '2.5'], /--every/],
        [['build', '--pairs', '3'], /--pairs/],
        [['build', '--every'], /needs a value/],
        [['build', '--fast'], /unknown argument/],
    ];
    for (const [argv, message] of bad) {
        test(`refuses ${argv.join(' ')}`, () => assert.throws(() => parseArgs(argv), message));
    }
});
