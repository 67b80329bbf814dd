// A day of use, compressed: six services on the local server (three chats that get a message
// every 20 to 40 s, a mail page that only shows its count, two heavy pages without messages),
// visited by a scripted user in a fixed pattern who allows the chats' notifications through the
// hub's own prompt and leaves a draft in one of them. Corvane runs on its defaults; the floor
// and the stand-in keep all six pages live all the time, as hubs built on an embedded Chromium
// do. Every program gets the same messages at the same moments of its run.
//
// Figures: PSS and its anonymous part, averaged over the run and at their peak; for Corvane,
// every message sent while its service was out of view, whether and how fast the user heard of
// it (a notification on the session bus, or the count on the service's icon, which is what the
// launcher badge adds up), and the drafts lost.

import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { makeProfile, testConfig } from '../../tests/support/profile.mjs';
import { startNotificationServer, windowsNamed } from '../../tests/support/desktop.mjs';
import { CorvaneSession } from './corvane.mjs';
import { Floor } from './floor.mjs';
import { ChromiumHub, NOT_IN_A_HUB, chromiumProcessType } from './peer.mjs';
import { sleep, treePss } from './proc.mjs';
import { median, quantile, round1 } from './stats.mjs';

const run = promisify(execFile);

export const DAY_SERVICES = [
    { id: 'chat-1', name: 'Chat 1', kind: 'chat' },
    { id: 'chat-2', name: 'Chat 2', kind: 'chat' },
    { id: 'chat-3', name: 'Chat 3', kind: 'chat' },
    { id: 'mail', name: 'Mail', kind: 'mail' },
    { id: 'docs', name: 'Docs', kind: 'heavy' },
    { id: 'board', name: 'Board', kind: 'heavy' },
];

// Gaps between two messages of a service, in seconds.
const GAPS = { chat: [20, 40], mail: [40, 80] };
// What the scripted user does, in seconds per visit: the chats' notifications are allowed on the
// first visit to each, a draft is typed into Chat 3 and left, and the last visit goes back to it.
const PATTERNS = {
    full: [
        ['chat-1', 25, 'allow'], ['chat-2', 25, 'allow'], ['chat-3', 25, 'allow+draft'], ['mail', 25],
        ['docs', 60], ['chat-1', 20], ['board', 90], ['chat-2', 20], ['docs', 90], ['mail', 20], ['board', 80],
        ['chat-1', 20], ['docs', 80], ['chat-3', 20],
    ],
    quick: [
        ['chat-1', 20, 'allow'], ['chat-2', 20, 'allow'], ['chat-3', 20, 'allow+draft'], ['mail', 15], ['docs', 40],
        ['chat-1', 15], ['board', 35], ['chat-3', 15],
    ],
};
const DRAFT = 'half a reply, to finish later';
// The goals: a listening service's message reaches the desktop within this long; a sleeping
// one's rise within its wake interval (the default, 10 minutes).
const LISTENING_LIMIT_MS = 2000;
const WAKE_INTERVAL_MS = 600_000;
const PEER_RATIO = 0.65;
const POLL_MS = 500;

const seconds = (steps) => steps.reduce((sum, [, s]) => sum + s, 0);

// A fixed pseudo-random sequence, so that every program and every run gets the same messages.
function messagePlan(durationMs) {
    let seed = 20261217;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const plan = [];
    for (const s of DAY_SERVICES) {
        const gaps = GAPS[s.kind];
        if (!gaps) continue;
        for (let at = (gaps[0] + next() * (gaps[1] - gaps[0])) * 1000; at < durationMs;
            at += (gaps[0] + next() * (gaps[1] - gaps[0])) * 1000) {
            plan.push({ id: s.id, atMs: Math.round(at) });
        }
    }
    plan.sort((a, b) => a.atMs - b.atMs);
    return plan.map((m, i) => ({ ...m, seq: i + 1 }));
}

// Sends the plan's messages from `t0`, noting for each which service was in view then.
function sendMessages(server, plan, t0, inView) {
    const sent = [];
    const timers = plan.map((m) => setTimeout(() => {
        const service = DAY_SERVICES.find((s) => s.id === m.id);
        const text = `message #${m.seq} for ${service.name}`;
        const unread = server.daySend(m.id, { from: 'Ada', text });
        sent.push({ seq: m.seq, id: m.id, text, at: Date.now(), unread, inView: inView() === m.id });
    }, Math.max(0, t0 + m.atMs - Date.now())));
    return { sent, stop: () => timers.forEach(clearTimeout) };
}

// PSS of a program's processes every `everyMs`, as { at, mib, anonMib, processes }.
function sampleMemory(read, everyMs) {
    const samples = [];
    const take = () => {
        const r = read();
        samples.push({ at: Date.now(), mib: r.mib, anonMib: r.anonMib, processes: r.processes, foreign: r.foreignWebKit });
    };
    take();
    const timer = setInterval(take, everyMs);
    return { samples, stop: () => clearInterval(timer) };
}

function memorySummary(samples) {
    const mean = (key) => round1(samples.reduce((sum, s) => sum + s[key], 0) / samples.length);
    const peak = (key) => round1(Math.max(...samples.map((s) => s[key])));
    return {
        pss: { average: mean('mib'), peak: peak('mib') },
        anon: { average: mean('anonMib'), peak: peak('anonMib') },
        samples: samples.length,
        foreignWebKitSeen: Math.max(0, ...samples.map((s) => s.foreign)),
    };
}

function serviceUrl(server, s, host = 0) {
    return s.kind === 'heavy' ? server.url('heavy', s.id, host) : server.dayUrl(s.kind, s.id, s.name, host);
}

// ---------------------------------------------------------------------------------------------
// Corvane

// The benchmark's six services in one workspace, every setting at the program's defaults (idle
// time 20 s, warm limit 1, wakes every 10 minutes), nothing allowed yet.
function dayProfile(server) {
    const profile = makeProfile('day');
    profile.writeConfig(testConfig(DAY_SERVICES.map((s, i) => ({
        id: s.id,
        name: s.name,
        url: serviceUrl(server, s),
        iconText: s.name.slice(0, 1) + String(i + 1),
        color: s.kind === 'heavy' ? '#d93025' : '#168b64',
        suspendAfterSeconds: 20,
    })), {
        workspaces: [{ id: 'day', name: 'Day', color: '#2f6fed' }],
        resource: { globalSuspendAfterSeconds: 20, warmServiceLimit: 1, destroyOnWorkspaceSwitch: true },
    }));
    return profile;
}

// A real mouse click at a point of the service's pane, `dx`, `dy` CSS pixels from its top left
// (`null` for its middle), as a person's.
async function clickInPane(session, dx = null, dy = null) {
    const vp = await session.execute(`const r = document.querySelector('.viewport').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };`);
    const [win] = (await windowsNamed('Corvane')).filter((w) => w.mapped && w.width >= 900);
    if (!win) throw new Error('no Corvane window on the display');
    const x = win.x + Math.round((vp.x + (dx ?? vp.width / 2)) * vp.scale);
    const y = win.y + Math.round((vp.y + (dy ?? vp.height / 2)) * vp.scale);
    await run('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
}

async function allowNotifications(session) {
    const end = Date.now() + 15000;
    // The page asks on a click once its script runs; the prompt then waits in the inspector.
    for (let tries = 0; Date.now() < end; tries++) {
        if (tries % 10 === 0) await clickInPane(session);
        const answered = await session.execute(`const b = [...document.querySelectorAll('.permission-prompt button')]
            .find((x) => x.textContent.trim() === 'Allow'); if (!b) return false; b.click(); return true;`);
        if (answered) return true;
        await sleep(200);
    }
    return false;
}

async function typeDraft(session) {
    await clickInPane(session, 60, 40);
    await run('xdotool', ['type', '--delay', '40', DRAFT]);
}

// Every POLL_MS: each service's count on its icon and its status line.
function watchSidebar(session) {
    const log = [];
    let stopped = false;
    const loop = (async () => {
        while (!stopped) {
            const at = Date.now();
            try {
                const rows = await session.execute(`return [...document.querySelectorAll('.service-list button')].map((b) => ({
                    name: b.querySelector('.service-copy strong')?.textContent ?? '',
                    count: b.querySelector('.service-initials')?.dataset.count ?? '',
                    status: (b.querySelector('.service-copy small')?.textContent ?? '').split(' · ').pop() }));`);
                log.push({ at, rows });
            } catch {
                // A busy page answers late; the next look counts.
            }
            await sleep(Math.max(0, POLL_MS - (Date.now() - at)));
        }
    })();
    return { log, stop: async () => { stopped = true; await loop; } };
}

async function corvaneDay(ctx, plan, steps) {
    const { server, options } = ctx;
    server.dayReset();
    const profile = dayProfile(server);
    const desktop = await startNotificationServer();
    const session = await CorvaneSession.start(profile);
    const out = { visits: [], problems: [], allowedAt: {} };
    let memory;
    let sidebar;
    let messages;
    try {
        await session.ready(DAY_SERVICES.length);
        let view = null;
        const t0 = Date.now();
        memory = sampleMemory(() => treePss(session.pid), options.daySampleMs);
        sidebar = watchSidebar(session);
        messages = sendMessages(server, plan, t0, () => view);
        let at = t0;
        for (const [id, dwell, action] of steps) {
            const s = DAY_SERVICES.find((x) => x.id === id);
            at += dwell * 1000;
            // The visit begins when the user clicks; under load the click's script may answer late.
            out.visits.push({ id, at: Date.now() });
            view = id;
            await session.clickService(s.name);
            try {
                await session.waitServiceClass(s.name, 'active', 20000);
                if (action?.includes('allow')) {
                    await server.waitBeacon(id, t0 - 1, 30000);
                    if (await allowNotifications(session)) out.allowedAt[id] = Date.now();
                    else out.problems.push(`no notification prompt for ${s.name}`);
                }
                if (action?.includes('draft')) await typeDraft(session);
            } catch (error) {
                out.problems.push(`${s.name}: ${error.message}`);
            }
            await sleep(Math.max(0, at - Date.now()));
        }
        // Its page reports what the draft box holds when it comes into view.
        const draftService = steps.find(([, , action]) => action?.includes('draft'))?.[0];
        await sleep(2000);
        messages.stop();
        const shown = server.dayShown().filter((r) => r.id === draftService);
        const last = shown.at(-1);
        out.drafts = { typed: 1, lost: last && last.draft === DRAFT ? 0 : 1, lastShown: last?.draft ?? null,
            loads: server.beacons.filter((b) => b.id === draftService && b.receivedAt >= t0).length };
        out.durationMs = Date.now() - t0;
        out.memory = memorySummary(memory.samples);
        await sidebar.stop();
        out.heard = heardOf(messages.sent, desktop.notifications(), sidebar.log, out.visits, out.allowedAt);
        out.notifications = desktop.notifications().length;
        out.finalStatus = Object.fromEntries((sidebar.log.at(-1)?.rows ?? []).map((r) => [r.name, r.status]));
    } finally {
        memory?.stop();
        messages?.stop();
        await sidebar?.stop();
        await session.stop();
        await desktop.stop();
    }
    return out;
}

// For every message sent while its service was out of view: when the user could first have
// heard of it, by a notification or by the count on the service's icon reaching the count the
// message made, before the user next opened that service (a count shown while it opens is
// seen on opening, not heard of); how the service stood when it came (from the sidebar's last
// look before it), and whether the hub listens for it (it may notify, or it showed a count
// earlier: a sleeper the hub wakes).
function heardOf(sent, notifications, sidebarLog, visits, allowedAt = {}) {
    const countOf = (text) => (text === '' ? 0 : Number(String(text).replace('+', '')) || 0);
    const rows = [];
    for (const m of sent.filter((x) => !x.inView)) {
        const service = DAY_SERVICES.find((s) => s.id === m.id);
        const openedAt = visits.find((v) => v.id === m.id && v.at >= m.at)?.at ?? Infinity;
        const note = notifications.find((n) => n.at >= m.at && n.at < openedAt && n.body === m.text);
        const look = sidebarLog.find((l) => l.at >= m.at && l.at < openedAt
            && countOf(l.rows.find((r) => r.name === service.name)?.count ?? '') >= m.unread);
        const before = [...sidebarLog].reverse().find((l) => l.at <= m.at);
        const status = before?.rows.find((r) => r.name === service.name)?.status ?? 'unknown';
        const countShown = sidebarLog.some((l) => l.at <= m.at && countOf(l.rows.find((r) => r.name === service.name)?.count ?? '') > 0);
        const listened = (allowedAt[m.id] ?? Infinity) <= m.at || countShown;
        const byNote = note ? note.at - m.at : null;
        const byBadge = look ? look.at - m.at : null;
        const heard = [byNote, byBadge].filter((x) => x !== null);
        rows.push({
            seq: m.seq, id: m.id, at: m.at, kind: service.kind, status, listened,
            sleeping: status === 'Cold' || status.startsWith('Hibernated'),
            notificationMs: byNote, badgeMs: byBadge,
            heardMs: heard.length ? Math.min(...heard) : null,
            seenOnOpening: !heard.length && openedAt !== Infinity,
            openedMs: openedAt === Infinity ? null : openedAt - m.at,
        });
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The floor and the stand-in: all six pages live for the whole run.

async function floorDay(ctx, plan, steps, durationMs) {
    const { server, bins, options } = ctx;
    server.dayReset();
    const home = makeProfile('floor-day');
    const floor = Floor.start(bins.floor, { dataDir: path.join(home.root, 'services'), env: { ...process.env, ...home.env } });
    const ids = new Map();
    let memory;
    let messages;
    try {
        await floor.waitEvent('load-finished', 'main');
        for (const s of DAY_SERVICES) {
            const since = Date.now();
            ids.set(s.id, (await floor.add(serviceUrl(server, s))).id);
            await server.waitBeacon(s.id, since);
        }
        let view = null;
        const t0 = Date.now();
        memory = sampleMemory(() => treePss(floor.pid), options.daySampleMs);
        messages = sendMessages(server, plan, t0, () => view);
        let at = t0;
        for (const [id, dwell] of steps) {
            floor.send(`show ${ids.get(id)}`);
            view = id;
            at += dwell * 1000;
            await sleep(Math.max(0, at - Date.now()));
        }
        await sleep(Math.max(0, t0 + durationMs - Date.now()));
        return { memory: memorySummary(memory.samples), messagesSent: messages.sent.length };
    } finally {
        memory?.stop();
        messages?.stop();
        await floor.stop();
    }
}

async function peerDay(ctx, plan, durationMs) {
    const { server, bins, options } = ctx;
    server.dayReset();
    const home = makeProfile('peer-day');
    const hub = ChromiumHub.start(bins.chromium, {
        root: home.root,
        userDataDir: path.join(home.root, 'chromium'),
        env: { ...process.env, ...home.env },
        uiUrl: server.url('blank', 'peer-day-hub'),
    });
    let memory;
    let messages;
    try {
        await server.waitBeacon('peer-day-hub', 0);
        for (const [i, s] of DAY_SERVICES.entries()) {
            const since = Date.now();
            await hub.addService(serviceUrl(server, s, i + 1));
            await server.waitBeacon(s.id, since);
        }
        const t0 = Date.now();
        memory = sampleMemory(() => treePss(() => hub.roots(), chromiumProcessType, NOT_IN_A_HUB), options.daySampleMs);
        messages = sendMessages(server, plan, t0, () => null);
        await sleep(durationMs);
        return { memory: memorySummary(memory.samples), messagesSent: messages.sent.length };
    } finally {
        memory?.stop();
        messages?.stop();
        await hub.stop();
    }
}

function log(text) {
    process.stderr.write(`[bench] ${text}\n`);
}

export async function dayPhase(ctx) {
    const steps = ctx.options.quick ? PATTERNS.quick : PATTERNS.full;
    const durationMs = seconds(steps) * 1000;
    const plan = messagePlan(durationMs);
    const out = { durationSeconds: seconds(steps), messagesPlanned: plan.length, pattern: steps };
    log(`day of use, ${out.durationSeconds} s per program, ${plan.length} messages: the floor`);
    out.floor = await floorDay(ctx, plan, steps, durationMs);
    if (ctx.bins.corvane) {
        log('day of use: Corvane');
        out.corvane = await corvaneDay(ctx, plan, steps);
        for (const p of out.corvane.problems) log(`day of use: ${p}`);
    }
    if (ctx.bins.chromium) {
        log('day of use: the stand-in');
        out.peer = await peerDay(ctx, plan, durationMs);
    }
    ctx.results.day = out;
}

// The figures of a message group: how many, heard, and the heard times' median, 95th percentile
// and worst.
function heardFigures(rows) {
    const times = rows.map((r) => r.heardMs).filter((x) => x !== null);
    return {
        messages: rows.length,
        heard: times.length,
        seenOnOpening: rows.filter((r) => r.seenOnOpening).length,
        medianMs: round1(median(times)),
        p95Ms: round1(quantile(times, 0.95)),
        worstMs: times.length ? round1(Math.max(...times)) : null,
    };
}

// The rows of the goal table for the day of use.
export function dayGoals(day, { row, ratio, atMost }) {
    if (!day) return [];
    const rows = [];
    const c = day.corvane;
    const f = day.floor;
    const p = day.peer;
    const minutes = round1(day.durationSeconds / 60);
    const pair = (m, key) => (m ? `${m[key].average} / ${m[key].peak}` : null);
    const avgRatio = ratio(c?.memory.pss.average, p?.memory.pss.average);
    rows.push(row(`Day of use (${minutes} min): PSS averaged over time / peak (MiB)`, {
        corvane: pair(c?.memory, 'pss'), floor: pair(f.memory, 'pss'), ratio: ratio(c?.memory.pss.average, f.memory.pss.average),
        peer: pair(p?.memory, 'pss'), peerRatio: avgRatio,
        checks: p ? [atMost(avgRatio, PEER_RATIO, `average <= ${PEER_RATIO}x stand-in`)] : [] }));
    rows.push(row('  of it anonymous, averaged / peak (MiB)', {
        corvane: pair(c?.memory, 'anon'), floor: pair(f.memory, 'anon'), ratio: ratio(c?.memory.anon.average, f.memory.anon.average),
        peer: pair(p?.memory, 'anon'), peerRatio: ratio(c?.memory.anon.average, p?.memory.anon.average) }));
    if (!c) return rows;
    const listening = c.heard.filter((r) => !r.sleeping);
    const sleeping = c.heard.filter((r) => r.sleeping && r.listened);
    const unheard = c.heard.filter((r) => r.sleeping && !r.listened);
    const lf = heardFigures(listening);
    const sf = heardFigures(sleeping);
    const uf = heardFigures(unheard);
    // Late: not heard of within the limit, unless the user opened the service first.
    const lateFor = (limit) => (r) => (r.heardMs ?? (r.openedMs ?? Infinity)) > limit;
    const late = listening.filter(lateFor(LISTENING_LIMIT_MS)).length;
    rows.push(row('  messages out of view, service running: heard / sent; median / p95 / worst ms', {
        corvane: `${lf.heard} / ${lf.messages}; ${lf.medianMs ?? '-'} / ${lf.p95Ms ?? '-'} / ${lf.worstMs ?? '-'}`,
        checks: [atMost(late, 0, `every one within ${LISTENING_LIMIT_MS / 1000} s`)] }));
    const slow = sleeping.filter(lateFor(WAKE_INTERVAL_MS)).length;
    rows.push(row('  messages out of view, service asleep and listened for: heard / sent (seen on opening); median / worst ms', {
        corvane: `${sf.heard} / ${sf.messages} (${sf.seenOnOpening}); ${sf.medianMs ?? '-'} / ${sf.worstMs ?? '-'}`,
        checks: sleeping.length ? [atMost(slow, 0, 'every one within the wake interval')] : [] }));
    rows.push(row('  messages out of view, service asleep, not listened for: heard / sent (seen on opening)', {
        corvane: `${uf.heard} / ${uf.messages} (${uf.seenOnOpening})` }));
    rows.push(row('  drafts lost', { corvane: `${c.drafts.lost} of ${c.drafts.typed}`,
        checks: [atMost(c.drafts.lost, 0, '0')] }));
    return rows;
}

export { heardOf };
