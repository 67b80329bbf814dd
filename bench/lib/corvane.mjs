// Corvane as the benchmark sees it: its configuration on a temporary home, a plain start
// observed through the badge signal on the session bus, and a start under WebDriver with the
// few page operations the benchmark needs.

import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { startApp } from '../../tests/e2e/harness.mjs';
import { makeProfile, testConfig } from '../../tests/support/profile.mjs';
import { sleep } from './proc.mjs';

// A profile of its own (HOME and the XDG folders in a temporary folder) holding the benchmark's
// configuration: one workspace with the benchmark's services, idle timers of an hour so that
// none fires during a run, the warm limit at its cap and no launch on start, so that start-up
// shows the shell alone.
export function benchProfile(services) {
    const profile = makeProfile('bench');
    profile.writeConfig(testConfig(services.map((s, i) => ({
        id: s.id,
        name: s.name,
        url: s.url,
        iconText: s.name.slice(0, 1) + String(i + 1),
        color: s.kind === 'heavy' ? '#d93025' : '#168b64',
    })), { workspaces: [{ id: 'bench', name: 'Bench', color: '#2f6fed' }] }));
    profile.fullEnv = { ...process.env, ...profile.env };
    return profile;
}

// Watches the session bus for the launcher-entry Update signal that the host sends when the
// page sets the badge, which the page does right after it has loaded the configuration.
export class BadgeWatch {
    static async start() {
        const watch = new BadgeWatch();
        watch.times = [];
        watch.waiters = [];
        watch.child = spawn('dbus-monitor', ['--session',
            "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'"], {
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        readline.createInterface({ input: watch.child.stdout }).on('line', (line) => {
            // "signal time=1700000000.123456 sender=:1.7 -> destination=..." (wall clock)
            const match = /^signal time=(\d+)\.(\d+) /.exec(line);
            if (!match) return;
            const at = Number(match[1]) * 1000 + Number(match[2].padEnd(6, '0').slice(0, 6)) / 1000;
            watch.times.push(at);
            for (let i = watch.waiters.length - 1; i >= 0; i--) {
                if (at >= watch.waiters[i].since) {
                    const [w] = watch.waiters.splice(i, 1);
                    clearTimeout(w.timer);
                    w.resolve(at);
                }
            }
        });
        // The monitor is only listening once it has said hello to the bus.
        await sleep(500);
        return watch;
    }

    // The first signal at or after `since` (wall clock, ms).
    next(since, timeoutMs = 30000) {
        const seen = this.times.find((t) => t >= since);
        if (seen !== undefined) return Promise.resolve(seen);
        return new Promise((resolve, reject) => {
            const w = { since, resolve };
            w.timer = setTimeout(() => {
                this.waiters.splice(this.waiters.indexOf(w), 1);
                reject(new Error(`no badge signal within ${timeoutMs} ms`));
            }, timeoutMs);
            this.waiters.push(w);
        });
    }

    stop() {
        this.child.kill('SIGTERM');
    }
}

// Script pieces run in the shell page. Each finds elements the way a person does: the
// service by its name in the list, the toolbar actions by their text.
const FIND_SERVICE = `
    const button = [...document.querySelectorAll('.service-list button')]
        .find((b) => (b.querySelector('strong')?.textContent ?? '') === name);
    if (!button) throw new Error('no service button named ' + name);`;
const FIND_ACTION = `
    const action = [...document.querySelectorAll('.toolbar-actions button')]
        .find((b) => b.textContent.trim() === text);
    if (!action) throw new Error('no toolbar button ' + text);`;

// Stamps every host command's start and answer with the page's clock. The bridge object is
// frozen, so the stamp goes one level down, on the message handler that the bridge posts its
// JSON message to; the bridge looks up postMessage at each call, so it goes through the wrapper.
// The wrapper is checked with one real call before it is trusted.
const INSTALL_RECORDER = `
    const done = arguments[arguments.length - 1];
    if (window.__benchCalls) return done(true);
    const channel = window.webkit?.messageHandlers?.corvane;
    if (!channel || !window.__corvane__) return done(false);
    const original = channel.postMessage;
    const calls = [];
    const wrapped = function (message) {
        // The bridge posts { command, args } with the arguments as JSON text.
        let args = {};
        try { args = JSON.parse(message?.args ?? '{}') || {}; } catch {}
        const record = { command: message?.command, id: args.launch?.id ?? args.id, start: performance.now() };
        calls.push(record);
        const answer = original.call(channel, message);
        Promise.resolve(answer).then((reply) => {
            record.end = performance.now();
            // Only the status is kept: the records live as long as the page, and every answer
            // kept whole would add to the page's own growth over a long run.
            try { record.status = JSON.parse(reply)?.status ?? null; } catch {}
        }, (error) => { record.end = performance.now(); record.error = String(error?.message ?? error); });
        return answer;
    };
    try { channel.postMessage = wrapped; } catch {}
    if (channel.postMessage !== wrapped) return done(false);
    window.__corvane__.invoke('storage_locations', {}).then(() => {
        const seen = calls.some((c) => c.command === 'storage_locations' && c.end !== undefined);
        if (seen) window.__benchCalls = calls;
        else channel.postMessage = original;
        done(seen);
    }, () => done(false));`;

// Every message on the session bus with the monitor's time stamp, to read where a start-up's
// time goes: when the program first reaches the bus, registers its application name, sets up
// the tray, and sends the badge.
export class BusLog {
    static async start() {
        const log = new BusLog();
        log.messages = [];
        log.child = spawn('dbus-monitor', ['--session'], { stdio: ['ignore', 'pipe', 'pipe'] });
        readline.createInterface({ input: log.child.stdout }).on('line', (line) => {
            const m = /^(method call|method return|signal|error) time=(\d+)\.(\d+) sender=(\S+) -> destination=(.*?) serial=\S+(.*)$/.exec(line);
            if (!m) return;
            const at = Number(m[2]) * 1000 + Number(m[3].padEnd(6, '0').slice(0, 6)) / 1000;
            const member = /member=(\S+)/.exec(m[6])?.[1] ?? '';
            const iface = /interface=([^;\s]+)/.exec(m[6])?.[1] ?? '';
            log.messages.push({ at, type: m[1], sender: m[4], destination: m[5], interface: iface, member });
        });
        await sleep(500);
        return log;
    }

    stop() {
        this.child.kill('SIGTERM');
    }
}

export class CorvaneSession {
    // Starts the program under WebKitWebDriver (CORVANE_BIN names it) with the profile.
    static async start(profile) {
        const session = new CorvaneSession();
        session.app = await startApp(profile, { name: `bench-${Date.now()}` });
        session.driver = session.app.driver;
        session.pid = session.app.pid;
        await session.driver.manage().setTimeouts({ script: 120000 });
        return session;
    }

    execute(script, ...args) {
        return this.driver.executeScript(script, ...args);
    }

    executeAsync(script, ...args) {
        return this.driver.executeAsyncScript(script, ...args);
    }

    async waitFor(expression, timeoutMs = 30000) {
        const end = Date.now() + timeoutMs;
        for (;;) {
            const value = await this.execute(`return (${expression});`);
            if (value) return value;
            if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
            await sleep(100);
        }
    }

    // Until the page has loaded the configuration and drawn the service list. With `record`,
    // the page's host commands are stamped from then on (timedSwitch, lastShowStatus); the
    // records stay in the page, so the readings of its growth go without them.
    async ready(serviceCount, { record = false } = {}) {
        await this.waitFor(`document.querySelectorAll('.service-list button').length === ${serviceCount}
            && !document.querySelector('.viewport .empty-state')?.textContent.startsWith('Loading')`);
        this.recording = record ? await this.executeAsync(INSTALL_RECORDER) : false;
    }

    viewportBounds() {
        return this.execute(`
            const r = document.querySelector('.viewport').getBoundingClientRect();
            return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`);
    }

    // Calls a host command straight through the bridge, as the page would.
    async invoke(command, args) {
        const result = await this.executeAsync(`
            const [command, args, done] = arguments;
            window.__corvane__.invoke(command, args).then((value) => done({ value }),
                (error) => done({ error: String(error?.message ?? error) }));`, command, args);
        if (result.error !== undefined) throw new Error(`${command}: ${result.error}`);
        return result.value;
    }

    // Clicks the service in the list; answers the page's wall clock at the click.
    clickService(name) {
        return this.execute(`const [name] = arguments; ${FIND_SERVICE}
            const at = Date.now(); button.click(); return at;`, name);
    }

    // Clicks the service in the list `delayMs` after this call has been answered; the page's wall
    // clock at the click is read afterwards with lastClickAt.
    clickServiceSoon(name, delayMs = 100) {
        return this.execute(`const [name, delayMs] = arguments; ${FIND_SERVICE}
            window.__benchClickAt = null;
            setTimeout(() => { window.__benchClickAt = Date.now(); button.click(); }, delayMs);
            return true;`, name, delayMs);
    }

    lastClickAt() {
        return this.execute('return window.__benchClickAt;');
    }

    clickAction(text) {
        return this.execute(`const [text] = arguments; ${FIND_ACTION} action.click(); return true;`, text);
    }

    serviceClasses(name) {
        return this.execute(`const [name] = arguments; ${FIND_SERVICE} return button.className;`, name);
    }

    async waitServiceClass(name, cls, timeoutMs = 30000) {
        const end = Date.now() + timeoutMs;
        for (;;) {
            const classes = (await this.serviceClasses(name)).split(/\s+/);
            if (classes.includes(cls)) return;
            if (Date.now() > end) throw new Error(`service ${name} never got class ${cls}`);
            await sleep(50);
        }
    }

    // One hibernation cycle: opens a, then b (which parks a), each until its page's load beacon
    // reaches the server, then "Cold All" until b shows cold.
    async hibernationCycle(server, a, b) {
        for (const s of [a, b]) {
            const since = Date.now();
            await this.clickService(s.name);
            await server.waitBeacon(s.id, since);
        }
        await this.clickAction('Cold All');
        await this.waitServiceClass(b.name, 'cold');
    }

    // A click on a service measured inside the page, from just before the click: to the answer
    // of the show_service that it sends (when the bridge can be observed), with the park that
    // precedes it and the answer's status; and to the page showing the service "Active" in the
    // list, which is the answer plus the page's own rendering.
    timedSwitch(name, id) {
        return this.executeAsync(`
            const [name, id, done] = arguments; ${FIND_SERVICE}
            const calls = window.__benchCalls;
            const from = calls ? calls.length : 0;
            const label = () => button.querySelector('small')?.textContent ?? '';
            let visibleAt = null;
            const observer = new MutationObserver(() => {
                if (visibleAt === null && label().endsWith('Active') && button.classList.contains('active'))
                    visibleAt = performance.now();
            });
            observer.observe(button, { subtree: true, childList: true, characterData: true, attributes: true });
            const t0 = performance.now();
            button.click();
            const handled = performance.now();
            const poll = () => {
                const mine = calls ? calls.slice(from) : [];
                const show = mine.find((c) => c.command === 'show_service' && c.id === id && c.end !== undefined);
                if ((calls && !show) || visibleAt === null) return void setTimeout(poll, 1);
                observer.disconnect();
                const park = mine.find((c) => c.command === 'park_service');
                done({
                    ms: show ? show.end - t0 : null,
                    visibleMs: visibleAt - t0,
                    clickHandlerMs: handled - t0,
                    showMs: show ? show.end - show.start : null,
                    parkMs: park && park.end !== undefined ? park.end - park.start : null,
                    status: show?.status ?? null,
                    error: show?.error ?? null,
                });
            };
            poll();`, name, id);
    }

    // The status of the last show_service answer for the id, when the bridge is observed.
    lastShowStatus(id) {
        return this.execute(`const [id] = arguments;
            if (!window.__benchCalls) return 'not observed';
            const shows = window.__benchCalls.filter((c) => c.command === 'show_service' && c.id === id);
            const last = shows[shows.length - 1];
            return last ? (last.status ?? last.error ?? 'pending') : null;`, id);
    }

    // Round trips of a command that reads and changes nothing much: the bridge's own cost.
    bridgeRoundTrips(count) {
        return this.executeAsync(`
            const [count, done] = arguments;
            (async () => {
                const times = [];
                for (let i = 0; i < count; i++) {
                    const t0 = performance.now();
                    await window.__corvane__.invoke('storage_locations', {});
                    times.push(performance.now() - t0);
                }
                done(times);
            })().catch((e) => done({ error: String(e?.message ?? e) }));`, count);
    }

    stop() {
        return this.app.stop();
    }
}
