// A small W3C WebDriver client for WebKitWebDriver, enough to start the program under
// automation and run scripts in its shell page. Talks to the driver on 127.0.0.1 only.

import { spawn } from 'node:child_process';
import net from 'node:net';
import { killTree, sleep } from './proc.mjs';

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

export class WebDriver {
    // Starts WebKitWebDriver with the environment the program should get, and opens a session
    // that launches `binary` (the driver adds the automation argument itself).
    static async start(binary, { env, args = [], timeoutMs = 30000 }) {
        const wd = new WebDriver();
        const port = await freePort();
        wd.base = `http://127.0.0.1:${port}`;
        wd.stderr = '';
        wd.driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
            env,
            stdio: ['ignore', 'ignore', 'pipe'],
        });
        wd.driver.stderr.on('data', (d) => {
            wd.stderr = (wd.stderr + d).slice(-8000);
        });
        const end = Date.now() + timeoutMs;
        for (;;) {
            try {
                const status = await wd.request('GET', '/status');
                if (status?.ready !== false) break;
            } catch (error) {
                if (Date.now() > end) throw new Error(`WebKitWebDriver did not start: ${error.message}\n${wd.stderr}`);
            }
            await sleep(100);
        }
        const session = await wd.request('POST', '/session', {
            capabilities: {
                alwaysMatch: {
                    'webkitgtk:browserOptions': { binary, args },
                    timeouts: { script: 120000 },
                },
            },
        });
        wd.session = session.sessionId;
        return wd;
    }

    async request(method, path, body) {
        const response = await fetch(this.base + path, {
            method,
            headers: body ? { 'content-type': 'application/json; charset=utf-8' } : {},
            body: body ? JSON.stringify(body) : undefined,
        });
        const json = await response.json();
        if (!response.ok || json?.value?.error) {
            const v = json?.value || {};
            throw new Error(`webdriver ${method} ${path}: ${v.error || response.status}: ${v.message || ''}`);
        }
        return json.value;
    }

    // Runs a function body in the page; `arguments` holds args.
    execute(script, ...args) {
        return this.request('POST', `/session/${this.session}/execute/sync`, { script, args });
    }

    // Runs a function body whose last argument is the callback that ends it.
    executeAsync(script, ...args) {
        return this.request('POST', `/session/${this.session}/execute/async`, { script, args });
    }

    // Polls a page expression until it is truthy.
    async waitFor(expression, timeoutMs = 30000) {
        const end = Date.now() + timeoutMs;
        for (;;) {
            const value = await this.execute(`return (${expression});`);
            if (value) return value;
            if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
            await sleep(100);
        }
    }

    // The program's own process, the driver's child.
    async stop() {
        try {
            if (this.session) await this.request('DELETE', `/session/${this.session}`);
        } catch {}
        await killTree(this.driver.pid);
    }
}
