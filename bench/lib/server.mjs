// The service pages of the benchmark, served on 127.0.0.1 only.
//
//   /light?id=ID   a small page
//   /heavy?id=ID   a page that loads a few MiB of script, builds a large DOM, keeps a few MiB
//                  of objects alive and runs timers and an animation loop, as a web client does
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

const heavyPage = `<!doctype html><html><head><meta charset="utf-8"><title>Heavy</title>
<style>body{font:13px sans-serif;margin:0}td{padding:2px 6px;border-bottom:1px solid #ddd}
#spinner{width:24px;height:24px;background:#2f6fed;margin:8px}</style>
${beaconScript('heavy')}</head>
<body><div id="spinner"></div><p id="clock">tick 0</p><div id="list"></div>
<script src="/heavy.js"></script></body></html>`;

export async function startServer() {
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

    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        const id = url.searchParams.get('id') || 'none';
        const cookie = `session-${id}=signed-in; Max-Age=31536000; Path=/; SameSite=Lax`;
        if (url.pathname === '/light') {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(lightPage);
        } else if (url.pathname === '/heavy') {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'set-cookie': cookie, 'cache-control': 'no-store' });
            res.end(heavyPage);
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
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
    });
    const port = server.address().port;
    const origin = `http://127.0.0.1:${port}`;

    return {
        origin,
        scriptBytes: Buffer.byteLength(script),
        url: (kind, id) => `${origin}/${kind}?id=${encodeURIComponent(id)}`,
        beacons,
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
        close: () => new Promise((resolve) => {
            server.close(resolve);
            server.closeAllConnections();
        }),
    };
}
