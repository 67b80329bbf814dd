// The peer: a plain Chromium run the way a hub built on an embedded Chromium runs its services, so
// that Corvane's figures can be read beside what most people's hubs cost.
//
// One browser process tree (one user data folder), one app window per service, each service in
// a profile folder of its own (its own cookie store, as such a hub's per-service partition)
// and on a loopback host of its own (its own site, so its own renderer process). The first window
// shows a tiny page from the local server, standing in for the hub's own window; each further
// window is opened by a second `chromium` command with the same user data folder, which hands its
// command line to the running browser and exits.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { processTree, killTree, sleep } from './proc.mjs';

// Debian's `chromium` command is a shell script that adds its own default flags (GPU
// rasterisation, extensions, ...) before it runs the program; the benchmark runs the program
// itself with exactly the flags below. CORVANE_BENCH_CHROMIUM names another binary.
export function chromiumBinary() {
    const candidates = [process.env.CORVANE_BENCH_CHROMIUM, '/usr/lib/chromium/chromium'].filter(Boolean);
    for (const c of candidates) if (fs.existsSync(c)) return c;
    try {
        return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
    } catch {
        return null;
    }
}

export function chromiumVersion(binary) {
    try {
        return execFileSync(binary, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    } catch {
        return null;
    }
}

const runningAsRoot = () => typeof process.getuid === 'function' && process.getuid() === 0;

// Flags of every command: the browser's own (the first command's) and the ones each window's
// command hands over. Nothing may reach beyond loopback: no first-run UI, sync, component or
// extension updates, background fetches, metrics, media-router discovery on the local network,
// or translation and safe-browsing lists.
function commonFlags(userDataDir) {
    return [
        `--user-data-dir=${userDataDir}`,
        '--no-first-run',
        '--no-default-browser-check',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--disable-default-apps',
        '--disable-extensions',
        '--disable-breakpad',
        '--disable-domain-reliability',
        '--disable-client-side-phishing-detection',
        '--no-pings',
        '--metrics-recording-only',
        '--media-router=0',
        '--disable-features=MediaRouter,DialMediaRouteProvider,Translate,OptimizationHints,'
            + 'AutofillServerCommunication,CertificateTransparencyComponentUpdater',
        // Builds without a vendor's branding switch on the field trials' testing configuration,
        // experiments an embedded build leaves off.
        '--disable-field-trial-config',
        // No keyring on the private bus: the cookie store's key stays in the profile.
        '--password-store=basic',
        // Software rendering, as Corvane and the floor under Xvfb: no GPU process drawing with GL.
        '--disable-gpu',
        '--window-size=1180,760',
        // Without a sandbox helper owned by root, Chromium cannot sandbox as root; the sandbox
        // adds a zygote and namespace helpers, so the process count differs between the two.
        ...(runningAsRoot() ? ['--no-sandbox'] : []),
    ];
}

// The kind of a Chromium process from its command line: browser (no --type), renderer, zygote,
// gpu-process, or utility with its service ("utility:network"), as Chromium's task manager names them.
export function chromiumProcessType(pid) {
    let cmdline;
    try {
        cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
    } catch {
        return null;
    }
    // Chromium rewrites its processes' titles, so the arguments are one string with spaces in
    // it rather than NUL-separated; both forms are read alike.
    const flag = (name) => new RegExp(`(?:^|[\\s\\0])--${name}=([^\\s\\0]+)`).exec(cmdline)?.[1];
    const type = flag('type');
    if (!type) return /(^|\/)chrome_crashpad_handler([\s\0]|$)/.test(cmdline) ? 'crashpad' : 'browser';
    if (type === 'utility') {
        // network.mojom.NetworkService -> network, storage.mojom.StorageService -> storage, ...
        const sub = flag('utility-sub-type') || '';
        return `utility:${sub.split('.')[0] || 'other'}`;
    }
    return type;
}

// Sockets of a process tree that point anywhere but loopback (or nowhere yet): a check that the
// browser reached nothing outside. Read from the tree's open descriptors and /proc/net.
export function outsideSockets(rootPids) {
    const inodes = new Set();
    for (const p of rootPids.flatMap((pid) => processTree(pid))) {
        let fds = [];
        try {
            fds = fs.readdirSync(`/proc/${p.pid}/fd`);
        } catch {
            continue;
        }
        for (const fd of fds) {
            try {
                const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${p.pid}/fd/${fd}`));
                if (m) inodes.add(m[1]);
            } catch {}
        }
    }
    const found = [];
    for (const table of ['tcp', 'tcp6', 'udp', 'udp6']) {
        let lines = [];
        try {
            lines = fs.readFileSync(`/proc/net/${table}`, 'latin1').split('\n').slice(1);
        } catch {
            continue;
        }
        for (const line of lines) {
            const f = line.trim().split(/\s+/);
            if (f.length < 10 || !inodes.has(f[9])) continue;
            const remote = f[2].split(':')[0];
            if (!isLoopbackOrUnset(remote)) found.push(`${table} ${decodeAddress(remote)}`);
        }
    }
    return found;
}

// /proc/net addresses are hex in host byte order (little-endian words).
function decodeAddress(hex) {
    if (hex.length === 8) return [3, 2, 1, 0].map((i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16)).join('.');
    return hex;
}

function isLoopbackOrUnset(hex) {
    if (/^0+$/.test(hex)) return true;
    if (hex.length === 8) return hex.endsWith('7F');
    // IPv6: ::1, or an IPv4-mapped loopback (::ffff:127.x.y.z).
    if (hex === '00000000000000000000000001000000') return true;
    return hex.startsWith('0000000000000000FFFF0000') && hex.endsWith('7F');
}

// Processes of the browser that such a hub does not have, left out of the stand-in's figures
// (and reported apart): the on-device model service, which the browser starts a few minutes in
// to rate the machine for its built-in AI features, whatever the flags above say.
export const NOT_IN_A_HUB = ['utility:on_device_model'];

export class ChromiumHub {
    // Starts the browser with its first window on `uiUrl` (the hub's own window stand-in).
    // `root` is the folder that holds the user data folder and the home: helpers that leave the
    // browser's tree are found by it on their command line.
    static start(binary, { root, userDataDir, env, uiUrl }) {
        const hub = new ChromiumHub();
        hub.binary = binary;
        hub.root = root;
        hub.userDataDir = userDataDir;
        hub.env = env;
        hub.stderr = '';
        hub.exited = false;
        hub.services = 0;
        fs.mkdirSync(userDataDir, { recursive: true });
        hub.child = spawn(binary, [...commonFlags(userDataDir), '--profile-directory=Default', `--app=${uiUrl}`],
            { env, stdio: ['ignore', 'ignore', 'pipe'] });
        hub.pid = hub.child.pid;
        hub.child.stderr.on('data', (d) => (hub.stderr = (hub.stderr + d).slice(-8000)));
        hub.child.on('exit', () => (hub.exited = true));
        return hub;
    }

    // Opens one more service window in the running browser, in profile folder "Service N".
    async addService(url) {
        if (this.exited) throw new Error(`chromium has exited\n${this.stderr}`);
        this.services++;
        const launcher = spawn(this.binary,
            [...commonFlags(this.userDataDir), `--profile-directory=Service ${this.services}`, `--app=${url}`],
            { env: this.env, stdio: ['ignore', 'ignore', 'pipe'] });
        let stderr = '';
        launcher.stderr.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
        // The command finds the running browser through the user data folder's lock, hands it
        // the window and exits; one that stays has started a browser of its own.
        const code = await new Promise((resolve) => {
            const timer = setTimeout(() => {
                killTree(launcher.pid, 1000);
                resolve('still running after 20 s');
            }, 20000);
            launcher.on('exit', (c) => {
                clearTimeout(timer);
                resolve(c);
            });
        });
        if (code !== 0) throw new Error(`chromium window command for ${url}: ${code}\n${stderr}`);
    }

    // The pids whose trees make up the browser: its own, and its crash handlers (crashpad
    // daemonises, so they are not its descendants; they name the crash folder in the home).
    roots() {
        return [this.pid, ...this.helpers()];
    }

    helpers() {
        const found = [];
        for (const entry of fs.readdirSync('/proc')) {
            if (!/^\d+$/.test(entry) || Number(entry) === this.pid) continue;
            try {
                const cmd = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1');
                if (cmd.includes(this.root) && isRunning(Number(entry))) found.push(Number(entry));
            } catch {}
        }
        return found;
    }

    // Ends the browser as a person closing it would (SIGTERM: it closes its windows and its
    // child processes), then whatever of the tree is still there after a grace time.
    async stop() {
        const pids = [...new Set(this.roots().flatMap((pid) => processTree(pid).map((p) => p.pid)))];
        this.lastTree = pids;
        if (!this.exited) {
            try {
                process.kill(this.pid, 'SIGTERM');
            } catch {}
        }
        const end = Date.now() + 8000;
        while (this.leftovers(pids).length && Date.now() < end) await sleep(200);
        for (const pid of this.leftovers(pids)) {
            try {
                process.kill(pid, 'SIGKILL');
            } catch {}
        }
        await killTree(this.pid, 1000);
    }

    // Processes of the browser (as it was at `stop`) still running, and any other process with
    // this hub's folder on its command line: none should be left after `stop`.
    leftovers(pids = this.lastTree ?? []) {
        return [...new Set([...pids.filter((pid) => isRunning(pid)), ...this.helpers()])];
    }
}

// A process that exists and is not a zombie.
function isRunning(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
        return !/^[ZX]/.test(text.slice(text.lastIndexOf(')') + 2));
    } catch {
        return false;
    }
}
