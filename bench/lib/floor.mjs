// Drives the floor program (bench/floor/floor.cpp) through its standard input and reads its
// events from its standard output.

import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { killTree } from './proc.mjs';

export class Floor {
    static start(binary, { dataDir, env, args = [] }) {
        const floor = new Floor();
        floor.spawnedAt = performance.timeOrigin + performance.now();
        floor.child = spawn(binary, ['--data-dir', dataDir, ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
        floor.pid = floor.child.pid;
        floor.events = [];
        floor.waiters = [];
        floor.stderr = '';
        floor.exited = false;
        floor.child.stderr.on('data', (d) => {
            floor.stderr = (floor.stderr + d).slice(-8000);
        });
        floor.child.on('exit', () => {
            floor.exited = true;
            for (const w of floor.waiters.splice(0)) {
                clearTimeout(w.timer);
                w.reject(new Error(`floor exited while waiting for ${w.kind} ${w.who}\n${floor.stderr}`));
            }
        });
        readline.createInterface({ input: floor.child.stdout }).on('line', (line) => floor.onLine(line));
        return floor;
    }

    onLine(line) {
        const parts = line.split(' ');
        let event;
        if (parts[0] === 'start') event = { kind: 'start', who: '', at: Number(parts[1]) };
        else if (parts[0] === 'error') event = { kind: 'error', who: '', text: line };
        else event = { kind: parts[0], who: parts[1], at: Number(parts[2]), took: Number(parts[3] ?? NaN) };
        this.events.push(event);
        for (let i = this.waiters.length - 1; i >= 0; i--) {
            const w = this.waiters[i];
            if (w.kind === event.kind && w.who === event.who) {
                this.waiters.splice(i, 1);
                clearTimeout(w.timer);
                w.resolve(event);
            }
        }
    }

    // The next event of this kind for this webview ("main" or its number) that has not been
    // seen yet, or an earlier one if it already came.
    waitEvent(kind, who, timeoutMs = 30000) {
        const seen = this.events.find((e) => e.kind === kind && e.who === who && !e.taken);
        if (seen) {
            seen.taken = true;
            return Promise.resolve(seen);
        }
        return new Promise((resolve, reject) => {
            const w = {
                kind,
                who,
                resolve: (e) => {
                    e.taken = true;
                    resolve(e);
                },
                reject,
            };
            w.timer = setTimeout(() => {
                this.waiters.splice(this.waiters.indexOf(w), 1);
                reject(new Error(`floor: no ${kind} ${who} within ${timeoutMs} ms\n${this.stderr}`));
            }, timeoutMs);
            this.waiters.push(w);
        });
    }

    send(command) {
        this.child.stdin.write(command + '\n');
    }

    // Adds a service webview and answers its number and the time it was created.
    async add(url) {
        const before = this.events.filter((e) => e.kind === 'added').length;
        this.send(`add ${url}`);
        // Webviews are numbered from 1 in the order they are added; numbers are never reused.
        const id = String(before + 1);
        const added = await this.waitEvent('added', id);
        return { id, addedAt: added.at };
    }

    async stop() {
        if (this.exited) return;
        await killTree(this.pid);
    }
}
