// The service pages of the benchmark, served on loopback addresses only: 127.0.0.1, and for the
// peer browser also 127.0.0.2, 127.0.0.3, ... (one host per service, so that each service is a
// site of its own; the browser's site isolation ignores ports).
//
//   /blank?id=ID   a tiny page: the peer's stand-in for a hub's own window
//   /light?id=ID   a small page
//   /heavy?id=ID   a page that loads a few MiB of script, builds a large DOM, keeps a few MiB
//                  of objects alive and runs timers and an animation loop, as a web client does
//   /chat?id=ID&every=MS
//                  a chat page that gets a message every MS ms (5000 by default): a line added to
//                  its history and the unread count in its title raised, "(3) Chat"
//   /flood?id=ID&ms=MS
//                  a page that changes its title a thousand times a second (ten changes every
//                  10 ms, the count in it running from 1 to 50 and round again) for MS ms after
//                  its load, then posts a beacon with the id ID-done and how many it made
//   /day?id=ID&kind=chat|mail&name=NAME
//                  a page of the day-of-use benchmark: it hears its messages from /day/events (server-
//                  sent events) and shows the count of those not read yet in its title, "(2) Chat 1";
//                  one that is in view reads them at once. A chat page also shows each message as a
//                  notification while it is out of view and allowed to, and asks for that permission
//                  on the user's first click in it. It has a text box for a draft, whose text it
//                  posts to /day/shown whenever it comes into view.
//   /busy?id=ID&does=counts|notify|files
//                  a service page that does what a used service does while it is open: its count
//                  in the title goes up three times from its start on ("(3) Busy"); with notify, each step shows
//                  a notification when the page may; with files, every fifth load of the id
//                  downloads a small file (/file?id=ID&n=N)
//   /beacon        each page posts here from its load event: the page's own wall clock at load
//                  (Date.now(), the same clock as the harness's), the id and the kind
//
// Each page also sets a persistent cookie, so that the webviews' SQLite cookie stores do the
// work they do for a logged-in service.

import http from 'node:http';

// About 2 MiB of script: a table of records the page keeps and renders, plus code that walks it.
function heavyScript() {
    const words = ['inbox', 'thread', 'channel', 'draft', 'meeting', 'invoice', 'report', 'status', 'review',
        'release', 'message', 'contact', 'calendar', 'folder', 'archive', 'priority'];
    const rows = [];
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let i = 0; i < 16000; i++) {
        const text = Array.from({ length: 12 }, () => words[next() % words.length]).join(' ');
        rows.push(`{id:${i},from:"user${next() % 5000}@example.test",subject:"${text}",size:${next() % 100000},`
            + `unread:${next() % 2 === 0}}`);
    }
    return `"use strict";
window.__records = [${rows.join(',\n')}];
(function () {
    const records = window.__records;
    const index = new Map();
    for (const r of records) {
        for (const w of r.subject.split(' ')) {
            let list = index.get(w);
            if (!list) index.set(w, (list = []));
            list.push(r.id);
        }
    }
    window.__index = index;
    const table = document.createElement('table');
    const body = document.createElement('tbody');
    for (let i = 0; i < 1500; i++) {
        const r = records[i];
        const tr = document.createElement('tr');
        for (const value of [r.id, r.from, r.subject, r.size, r.unread ? 'unread' : 'read']) {
            const td = document.createElement('td');
            td.textContent = String(value);
            tr.appendChild(td);
        }
        body.appendChild(tr);
    }
    table.appendChild(body);
    document.getElementById('list').appendChild(table);
    const clock = document.getElementById('clock');
    let ticks = 0;
    setInterval(function () {
        ticks++;
        clock.textContent = 'tick ' + ticks;
        const row = body.rows[ticks % body.rows.length];
        row.cells[4].textContent = ticks % 2 ? 'unread' : 'read';
    }, 250);
    setInterval(function () {
        // A poll that allocates and drops, as clients that refresh state do.
        const found = index.get(${JSON.stringify('inbox')}) || [];
        window.__last = found.slice(0, 200).map(function (id) { return records[id].subject.length; });
    }, 1000);
    const box = document.getElementById('spinner');
    let angle = 0;
    function frame() {
        angle = (angle + 3) % 360;
        box.style.transform = 'rotate(' + angle + 'deg)';
        requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
})();
`;
}

const beaconScript = (kind) => `<script>
addEventListener('load', function () {
    var id = new URLSearchParams(location.search).get('id') || '';
    var body = JSON.stringify({ id: id, kind: '${kind}', loadedAt: Date.now() });
    fetch('/beacon', { method: 'POST', body: body, keepalive: true, headers: { 'content-type': 'application/json' } });
});
</script>`;

const lightPage = `<!doctype html><html><head><meta charset="utf-8"><title>Light</title>${beaconScript('light')}</head>
<body><h1>Light service</h1><p>A small page.</p></body></html>`;

const chatPage = (every) => `<!doctype html><html><head><meta charset="utf-8"><title>Chat</title>
<style>body{font:14px sans-serif;margin:0 12px}p{margin:6px 0}</style>${beaconScript('chat')}</head>
<body><h1>Chat</h1><div id="history"></div><script>
var count = 0;
setInterval(function () {
    count++;
    var line = document.createElement('p');
    line.textContent = 'Ada, message ' + count + ': the build is green again, lunch at noon?';
    document.getElementById('history').append(line);
    document.title = '(' + count + ') Chat';
}, ${every});
</script></body></html>`;

// The day benchmark's page. Counts come from the server (what arrived while the page was not
// running included); messages arrive as server-sent events and carry the count after them.
const dayPage = (kind, name) => `<!doctype html><html><head><meta charset="utf-8"><title>${name}</title>
<style>body{font:14px sans-serif;margin:0 12px}p{margin:6px 0}textarea{width:320px;height:90px}</style>${beaconScript(kind)}</head>
<body><textarea id="draft" placeholder="Write a reply"></textarea><h1>${name}</h1><div id="history"></div><script>
var id = new URLSearchParams(location.search).get('id') || '';
var chat = ${kind === 'chat'};
var name = ${JSON.stringify(name)};
var unread = 0;
var draft = document.getElementById('draft');
function post(path, body) {
    fetch(path, { method: 'POST', body: JSON.stringify(body), keepalive: true, headers: { 'content-type': 'application/json' } });
}
function show() {
    document.title = unread > 0 ? '(' + unread + ') ' + name : name;
}
// What arrives while the page is in view is read at once.
function settle() {
    if (!document.hidden && unread > 0) {
        unread = 0;
        post('/day/read', { id: id });
    }
    show();
}
document.addEventListener('visibilitychange', function () {
    settle();
    if (!document.hidden) post('/day/shown', { id: id, draft: draft.value });
});
if (chat) {
    document.addEventListener('click', function () {
        if (Notification.permission === 'default') Notification.requestPermission();
    });
}
var events = new EventSource('/day/events?id=' + encodeURIComponent(id));
events.addEventListener('state', function (event) {
    unread = JSON.parse(event.data).unread;
    settle();
});
events.addEventListener('message', function (event) {
    var m = JSON.parse(event.data);
    var line = document.createElement('p');
    line.textContent = m.from + ': ' + m.text;
    document.getElementById('history').prepend(line);
    unread = m.unread;
    if (chat && document.hidden && Notification.permission === 'granted') new Notification(m.from, { body: m.text });
    settle();
});
</script></body></html>`;

const busyPage = (does, download) => `<!doctype html><html><head><meta charset="utf-8"><title>Busy</title>
${beaconScript('busy')}</head><body><h1>Busy service</h1><div id="history"></div><script>
var count = 0;
function step() {
    count++;
    var line = document.createElement('p');
    line.textContent = 'Message ' + count;
    document.getElementById('history').append(line);
    document.title = '(' + count + ') Busy';
    if (${JSON.stringify(does)} === 'notify' && window.Notification && Notification.permission === 'granted')
        new Notification('Busy', { body: 'Message ' + count });
    if (count < 3) setTimeout(step, 100);
}
step();
${download ? `var frame = document.createElement('iframe');
frame.src = ${JSON.stringify(download)};
document.body.append(frame);` : ''}
</script></body></html>`;

const blankPage = `<!doctype html><html><head><meta charset="utf-8"><title>Hub</title>${beaconScript('blank')}</head>
<body></body></html>`;

const heavyPage = `<!doctype html><html><head><meta charset="utf-8"><title>Heavy</title>
<style>body{font:13px sans-serif;margin:0}td{padding:2px 6px;border-bottom:1px solid #ddd}
#spinner{width:24px;height:24px;background:#2f6fed;margin:8px}</style>
${beaconScript('heavy')}</head>
<body><div id="spinner"></div><p id="clock">tick 0</p><div id="list"></div>
<script src="/heavy.js"></script></body></html>`;

const floodPage = (ms) => `<!doctype html><html><head><meta charset="utf-8"><title>Flood</title>${beaconScript('flood')}
<script>
addEventListener('load', function () {
    var id = new URLSearchParams(location.search).get('id') || '';
    var start = performance.now();
    var n = 0;
    var tick = setInterval(function () {
        for (var i = 0; i < 10; i++) document.title = '(' + ((n++ % 50) + 1) + ') Flood';
        if (performance.now() - start < ${Number(ms)}) return;
        clearInterval(tick);
        var body = JSON.stringify({ id: id + '-done', kind: 'flood', titles: n, ms: performance.now() - start });
        fetch('/beacon', { method: 'POST', body: body, keepalive: true, headers: { 'content-type': 'application/json' } });
    }, 10);
});
</script></head><body><p>Flood</p></body></html>`;

// Listens on `host` at `port` (0: any free port) and answers the port it got.
function listen(server, host, port) {
    return new Promise((resolve, reject) => {
        const failed = (error) => reject(error);
        server.once('error', failed);
        server.listen(port, host, () => {
            server.off('error', failed);
            resolve(server.address().port);
        });
    });
}

// The extra loopback hosts: 127.0.0.2 up to 127.0.0.(extraHosts + 1).
export const loopbackHost = (n) => `127.0.0.${n + 1}`;

export async function startServer({ extraHosts = 0 } = {}) {
    if (extraHosts < 0 || extraHosts > 250) throw new Error(`extraHosts out of range: ${extraHosts}`);
    const script = heavyScript();
    const beacons = [];
    const waiters = [];

    function notify() {
        for (let i = waiters.length - 1; i >= 0; i--) {
            const w = waiters[i];
            const hit = beacons.find((b) => b.id === w.id && b.receivedAt >= w.since);
            if (hit) {
                waiters.splice(i, 1);
                clearTimeout(w.timer);
                w.resolve(hit);
            }
        }
    }

    // Every request, by the address it came to: the peer's check that each service window
    // reached its own host.
    const requests = [];
    // How often each busy page was loaded: every fifth load of a "files" page downloads.
    const busyLoads = new Map();

    // The day benchmark's state: per service its unread count, its open event streams, and what
    // its page told when it came into view.
    const day = { unread: new Map(), streams: new Map(), shown: [], reads: [] };
    const dayEvent = (id, event, data) => {
        for (const res of day.streams.get(id) ?? []) res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
    };
    const readJson = (req, done) => {
        let body = '';
        req.on('data', (chunk) => (body += chunk));
        req.on('end', () => {
            try {
                done(JSON.parse(body));
            } catch {
                // A malformed report is not ours; ignore it.
            }
        });
    };

    const handler = (req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        if (url.pathname.startsWith('/day')) return dayRoute(url, req, res);
        const id = url.searchParams.get('id') || 'none';
        requests.push({ host: req.socket.localAddress, path: url.pathname, id });
        const cookie = `session-${id}=signed-in; Max-Age=31536000; Path=/; SameSite=Lax`;
        if (url.pathname === '/blank') {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
            res.end(blankPage);
        } else if (url.pathname === '/light') {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(lightPage);
        } else if (url.pathname === '/heavy') {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(heavyPage);
        } else if (url.pathname === '/chat') {
            const every = Math.max(100, Math.min(Number(url.searchParams.get('every')) || 5000, 600000));
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(chatPage(every));
        } else if (url.pathname === '/busy') {
            const does = url.searchParams.get('does') || 'counts';
            const loads = (busyLoads.get(id) ?? 0) + 1;
            busyLoads.set(id, loads);
            const download = does === 'files' && loads % 5 === 0 ? `/file?id=${encodeURIComponent(id)}&n=${loads}` : null;
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(busyPage(does, download));
        } else if (url.pathname === '/file') {
            const name = `soak-${String(id).replace(/[^\w-]/g, '')}-${Number(url.searchParams.get('n')) || 0}.txt`;
            res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-disposition': `attachment; filename="${name}"` });
            res.end(`${name}\n`);
        } else if (url.pathname === '/flood') {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(floodPage(url.searchParams.get('ms') || '10000'));
        } else if (url.pathname === '/heavy.js') {
            // Cached like a real client's bundle: every webview has its own cache, so each cold
            // start after the first reads it from its own disk cache, in the floor and in Corvane.
            res.writeHead(200, { 'content-type': 'text/javascript', 'cache-control': 'max-age=86400' });
            res.end(script);
        } else if (url.pathname === '/beacon' && req.method === 'POST') {
            let body = '';
            req.on('data', (chunk) => (body += chunk));
            req.on('end', () => {
                try {
                    const beacon = JSON.parse(body);
                    beacons.push({ ...beacon, receivedAt: Date.now() });
                    notify();
                } catch {
                    // A malformed beacon is not ours; ignore it.
                }
                res.writeHead(204);
                res.end();
            });
        } else if (url.pathname === '/favicon.ico') {
            res.writeHead(404);
            res.end();
        } else {
            res.writeHead(404, { 'content-type': 'text/plain' });
            res.end('not found');
        }
    };
    function dayRoute(url, req, res) {
        const id = url.searchParams.get('id') || 'none';
        if (url.pathname === '/day') {
            const kind = url.searchParams.get('kind') === 'mail' ? 'mail' : 'chat';
            const name = (url.searchParams.get('name') || kind).replace(/[^\w .-]/g, '').slice(0, 40);
            requests.push({ host: req.socket.localAddress, path: url.pathname, id });
            const cookie = `session-${id}=signed-in; Max-Age=31536000; Path=/; SameSite=Lax`;
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(dayPage(kind, name));
        } else if (url.pathname === '/day/events') {
            res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store', connection: 'keep-alive' });
            if (!day.streams.has(id)) day.streams.set(id, new Set());
            day.streams.get(id).add(res);
            req.on('close', () => day.streams.get(id)?.delete(res));
            res.write(`event: state\ndata: ${JSON.stringify({ unread: day.unread.get(id) ?? 0 })}\n\n`);
        } else if ((url.pathname === '/day/read' || url.pathname === '/day/shown') && req.method === 'POST') {
            readJson(req, (body) => {
                if (typeof body?.id !== 'string') return;
                if (url.pathname === '/day/read') {
                    day.unread.set(body.id, 0);
                    day.reads.push({ id: body.id, at: Date.now() });
                } else {
                    day.shown.push({ id: body.id, draft: String(body.draft ?? ''), at: Date.now() });
                }
            });
            res.writeHead(204);
            res.end();
        } else {
            res.writeHead(404, { 'content-type': 'text/plain' });
            res.end('not found');
        }
    }

    // One listener per address, all on the same port when it is free on every host (each host
    // is a site of its own whatever the port; the same port only keeps the addresses readable).
    const servers = [http.createServer(handler)];
    const port = await listen(servers[0], '127.0.0.1', 0);
    const origins = [`http://127.0.0.1:${port}`];
    for (let n = 1; n <= extraHosts; n++) {
        const server = http.createServer(handler);
        servers.push(server);
        const host = loopbackHost(n);
        let got;
        try {
            got = await listen(server, host, port);
        } catch {
            got = await listen(server, host, 0);
        }
        origins.push(`http://${host}:${got}`);
    }
    const origin = origins[0];

    return {
        origin,
        origins,
        scriptBytes: Buffer.byteLength(script),
        // A page's address: on 127.0.0.1, or with `host` n >= 1 on the n-th extra loopback host.
        url: (kind, id, host = 0) => `${origins[host]}/${kind}?id=${encodeURIComponent(id)}`,
        busyUrl: (id, does, host = 0) => `${origins[host]}/busy?id=${encodeURIComponent(id)}&does=${does}`,
        floodUrl: (id, ms) => `${origins[0]}/flood?id=${encodeURIComponent(id)}&ms=${ms}`,
        beacons,
        requests,
        // Resolves with the first beacon of the id that arrives at or after `since` (ms).
        waitBeacon(id, since, timeoutMs = 30000) {
            return new Promise((resolve, reject) => {
                const w = { id, since, resolve };
                w.timer = setTimeout(() => {
                    waiters.splice(waiters.indexOf(w), 1);
                    reject(new Error(`no load beacon from ${id} within ${timeoutMs} ms`));
                }, timeoutMs);
                waiters.push(w);
                notify();
            });
        },
        // The day benchmark: its page's address, a message sent to a service (answers the unread
        // count after it), what the pages reported, and a fresh start for the next program.
        dayUrl: (kind, id, name, host = 0) =>
            `${origins[host]}/day?id=${encodeURIComponent(id)}&kind=${kind}&name=${encodeURIComponent(name)}`,
        daySend(id, message) {
            const unread = (day.unread.get(id) ?? 0) + 1;
            day.unread.set(id, unread);
            dayEvent(id, 'message', { ...message, unread });
            return unread;
        },
        dayUnread: (id) => day.unread.get(id) ?? 0,
        dayShown: () => day.shown,
        dayReads: () => day.reads,
        dayReset() {
            day.unread.clear();
            day.shown.length = 0;
            day.reads.length = 0;
            for (const streams of day.streams.values()) for (const res of streams) res.end();
            day.streams.clear();
        },
        close: () => Promise.all(servers.map((server) => new Promise((resolve) => {
            server.close(resolve);
            server.closeAllConnections();
        }))),
    };
}
