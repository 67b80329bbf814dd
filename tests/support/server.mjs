// The local web services that the end-to-end tests host in the program: plain Node http servers on
// 127.0.0.1 (a random port each, so two servers are two origins) and a self-signed https server.
// Service webviews cannot be scripted from the test, so every page reports what it sees by making a
// request back to its own server, and every server records every request it gets.

import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import tls from "node:tls";
import { promisify } from "node:util";
import { waitFor } from "./wait.mjs";

const run = promisify(execFile);

// The cookie that the /svc page sets on a visitor that has none. A year's lifetime makes it
// persistent: a session cookie would rightly be gone after a restart of the program.
export const COOKIE_NAME = "who";

// Text placed into an inline script: JSON, with "<" escaped so no value can close the script element.
const scriptValue = (value) => JSON.stringify(value).replace(/</g, "\\u003c");

const page = (title, body, script = "") =>
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head>` +
    `<body>${body}${script ? `<script>${script}</script>` : ""}</body></html>`;

// The page's own report: a GET to /report on the page's server, recorded like any request.
const reportScript = `
function report(kind, fields) {
    const query = new URLSearchParams(Object.assign({ kind }, fields || {}));
    return fetch("/report?" + query, { cache: "no-store" }).catch(() => {});
}`;

function parseCookies(header) {
    const cookies = {};
    for (const part of (header || "").split(";")) {
        const at = part.indexOf("=");
        if (at > 0)
            cookies[part.slice(0, at).trim()] = part.slice(at + 1).trim();
    }
    return cookies;
}

const routes = {
    // A service page that gives each new visitor a persistent cookie naming the service it was first
    // opened as, and shows the cookies it was sent.
    "/svc": (query, request, response) => {
        const sid = query.get("sid") || "none";
        const cookies = parseCookies(request.headers.cookie);
        const headers = {};
        if (!(COOKIE_NAME in cookies))
            headers["Set-Cookie"] = `${COOKIE_NAME}=${encodeURIComponent(sid)}; Max-Age=31536000; Path=/; SameSite=Lax`;
        return [200, headers, page(`service ${sid}`, '<pre id="cookies"></pre>',
            'document.getElementById("cookies").textContent = document.cookie;')];
    },

    // A page that sets its document title to `first` (JSON text) at once and, as soon as it is
    // hidden (its service left), to `long` times "x", so a test can watch two titles arrive
    // without timing.
    "/titles": (query) => {
        let first = "";
        try {
            first = JSON.parse(query.get("first") || '""');
        } catch {}
        const long = Math.min(Number(query.get("long")) || 0, 1 << 20);
        return [200, {}, page("titles", "", `
const first = ${scriptValue(first)}, long = ${long};
document.title = first;
document.addEventListener("visibilitychange", () => { if (document.hidden) document.title = "x".repeat(long); });`)];
    },

    // A page of one solid colour, edge to edge, for screenshots. Only a six-digit hex colour is taken.
    "/solid": (query) => {
        const color = /^[0-9a-fA-F]{6}$/.test(query.get("color") || "") ? query.get("color") : "ff00ff";
        const style = `margin:0;height:100%;overflow:hidden;background:#${color}`;
        return [200, {}, `<!doctype html><html style="${style}"><head><meta charset="utf-8"><title>solid</title>` +
            `</head><body style="${style}"></body></html>`];
    },

    // Reports whether the host's bridge, or any message handler of the engine, is visible to a
    // service page; with ?handler=NAME it also tries to post a command to that handler. ?tag= is
    // echoed in the report, to tell two probes apart.
    "/bridge-probe": (query) => {
        const handler = query.get("handler") || "";
        const tag = query.get("tag") || "";
        return [200, {}, page("bridge probe", "", `${reportScript}
const handler = ${scriptValue(handler)}, tag = ${scriptValue(tag)};
const handlers = window.webkit && window.webkit.messageHandlers;
const seen = {
    corvane: typeof window.__corvane__,
    webkit: typeof window.webkit,
    handler: handler && handlers ? typeof handlers[handler] : "undefined",
};
let posted = "no";
if (handler && handlers && handlers[handler]) {
    try {
        handlers[handler].postMessage(JSON.stringify({ command: "hide_shell", args: {} }));
        posted = "yes";
    } catch (error) {
        posted = "threw";
    }
}
report("bridge", Object.assign(seen, { posted, tag }));`)];
    },

    // Navigates away as soon as it has reported that it is about to, by assigning the location, by
    // clicking a link, by opening `to` in its own window or by replacing itself in history, and
    // reports again later if it is still there (a refused navigation leaves the page where it was). A `to` of "blob:" stands for an HTML
    // document that the page makes itself.
    "/nav": (query) => {
        const to = query.get("to") || "";
        const how = ["link", "open", "replace"].includes(query.get("how")) ? query.get("how") : "location";
        const id = query.get("id") || "";
        return [200, {}, page("navigator", "", `${reportScript}
const to = ${scriptValue(to)}, how = ${scriptValue(how)}, id = ${scriptValue(id)};
report("nav-start", { id }).then(() => {
    setTimeout(() => report("still-here", { id }), 1000);
    const target = to === "blob:" ? URL.createObjectURL(new Blob(["<p>elsewhere</p>"], { type: "text/html" })) : to;
    if (how === "link") {
        const link = document.createElement("a");
        link.href = target;
        link.textContent = "go";
        document.body.append(link);
        link.click();
    } else if (how === "open") {
        window.open(target, "_self");
    } else if (how === "replace") {
        location.replace(target);
    } else {
        location.href = target;
    }
});`)];
    },

    // The frames web apps build their pages from: a blank frame that the page writes into, a srcdoc
    // frame, a data: and a blob: document, a frame sent back to about:blank, and, with ?secure=, an
    // https frame. Each frame reports once it has loaded (the https one cannot: see startTlsServer).
    "/frames": (query) => {
        const secure = query.get("secure") || "";
        return [200, {}, page("frames", "", `${reportScript}
const secure = ${scriptValue(secure)};
// A document that reports itself to this page's server from wherever it is loaded.
const reporter = (id) => "<script>fetch(" + JSON.stringify(location.origin + "/report?kind=frame&id=" + id) + ")</" + "script>";
function frame(id, src, onload) {
    const element = document.createElement("iframe");
    element.id = id;
    if (onload)
        element.addEventListener("load", () => onload(element));
    Object.assign(element, src);
    document.body.append(element);
    return element;
}
frame("blank", { src: "about:blank" }, (blank) => {
    blank.contentDocument.body.innerHTML = "<p>written</p>";
    report("frame", { id: "about-blank", text: blank.contentDocument.body.textContent });
});
frame("srcdoc", { srcdoc: reporter("srcdoc") });
frame("data", { src: "data:text/html," + encodeURIComponent(reporter("data")) });
let resetLoads = 0;
frame("reset", { src: "data:text/html,<p>before</p>" }, (reset) => {
    if (++resetLoads === 1)
        reset.src = "about:blank";
    else
        report("frame", { id: "about-reset", href: reset.contentWindow.location.href });
});
frame("blob", { src: URL.createObjectURL(new Blob([reporter("blob")], { type: "text/html" })) });
if (secure)
    frame("https", { src: secure });`)];
    },

    // One link over the whole page that opens `to` in a new window; a person's click on it is the
    // user gesture that lets the page open a window at all. A second after the click the page
    // reports that it is still there.
    "/popup": (query) => {
        const to = query.get("to") || "";
        const id = query.get("id") || "";
        const style = "display:block;position:fixed;inset:0;background:#2a9d8f";
        return [200, {}, page("popup", `<a id="go" target="_blank" style="${style}">open</a>`, `${reportScript}
const to = ${scriptValue(to)}, id = ${scriptValue(id)};
const link = document.getElementById("go");
link.href = to;
link.addEventListener("click", () => {
    report("clicked", { id });
    setTimeout(() => report("still-here", { id }), 1000);
});
report("popup-ready", { id });`)];
    },

    // A page for the keys of a browser tab: it reports each key press that reaches it (with the id,
    // else the tag, of the element it went to), each mouse press in it, and its width in CSS pixels
    // (on load and on every resize), which shrinks as the page is zoomed in. Its text holds "needle"
    // three times, for find; its text box "box" fills the middle of the page and reports what it
    // holds after each input.
    "/keys": (query) => {
        const id = query.get("id") || "";
        const text = "<p style=\"font:20px sans-serif\">A needle here, one needle there, and the last needle.</p>";
        return [200, {}, page(`keys ${id}`, `${text}<textarea id="box" style="display:block;width:100%;height:70vh"></textarea>`, `${reportScript}
const id = ${scriptValue(id)};
document.addEventListener("keydown", (e) => report("key", { id, key: e.key, ctrl: String(e.ctrlKey), target: e.target.id || e.target.tagName }));
document.addEventListener("mousedown", () => report("clicked", { id }));
const box = document.getElementById("box");
box.addEventListener("input", () => report("typed", { id, value: box.value }));
const width = () => report("width", { id, w: String(window.innerWidth) });
addEventListener("resize", width);
width();
report("ready", { id });`)];
    },

    "/landed": (query) => [200, {}, page("landed", `landed ${query.get("id") || ""}`)],

    // A page meant to be put into the shell page as a cross-origin frame. Should it ever load, it tries
    // every way it has to drive the host: the bridge object and the engine's message handler.
    "/frame-probe": (query) => {
        const handler = query.get("handler") || "";
        return [200, {}, page("frame probe", "", `${reportScript}
const handler = ${scriptValue(handler)};
report("frame-loaded", { corvane: typeof window.__corvane__ });
try {
    if (window.__corvane__)
        window.__corvane__.invoke("hide_shell", {}).then(() => report("frame-invoked"), () => report("frame-refused"));
} catch (error) {}
try {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handler && handlers && handlers[handler]) {
        const messages = [JSON.stringify({ command: "hide_shell", args: {} }), { command: "hide_shell", args: {} }];
        for (const message of messages)
            Promise.resolve(handlers[handler].postMessage(message)).then(() => report("frame-posted"), () => {});
    }
} catch (error) {}`)];
    },

    // A service page with a sign-in button over the whole page: a click opens `provider` (an
    // address on another origin) by script, as "Sign in with ..." buttons do, with ?noopener=1
    // without an opener relation. It reports what the sign-in window posts back, the cookies it
    // can see then, and that the window is closed afterwards.
    "/signin": (query) => {
        const provider = query.get("provider") || "";
        const noopener = query.get("noopener") === "1";
        const style = "display:block;position:fixed;inset:0;background:#e9c46a";
        return [200, {}, page("signin", `<button id="go" style="${style}">Sign in</button>`, `${reportScript}
const provider = ${scriptValue(provider)}, noopener = ${scriptValue(noopener)};
let popup = null;
document.getElementById("go").addEventListener("click", () => {
    popup = noopener ? window.open(provider, "_blank", "noopener") : window.open(provider, "signin", "width=480,height=560");
    report("signin-clicked", { returned: String(popup !== null) });
});
window.addEventListener("message", (event) => {
    report("signin-message", { data: String(event.data), origin: event.origin, cookies: document.cookie });
    const check = () => popup && popup.closed ? report("popup-closed") : setTimeout(check, 100);
    check();
});
report("signin-ready");`)];
    },

    // The sign-in provider: sets its session cookie, tells its opener, and closes its own window.
    "/provider": () => [200, { "Set-Cookie": "idp=signed-in; Max-Age=31536000; Path=/; SameSite=Lax" },
        page("provider", "<p>signing in</p>", `${reportScript}
report("provider-loaded", { opener: String(window.opener !== null) }).then(() => {
    if (window.opener)
        window.opener.postMessage("signed-in", "*");
    window.close();
});`)],

    // A page that downloads each of the ?name= values (repeatable), each in a frame of its own (one
    // frame's navigation would cancel the one before); /file serves it with that name suggested,
    // whatever it holds.
    "/downloads": (query) => {
        const names = query.getAll("name");
        return [200, {}, page("downloads", "", `${reportScript}
const names = ${scriptValue(names)};
names.forEach((name, index) => {
    const frame = document.createElement("iframe");
    frame.src = "/file?index=" + index + "&name=" + encodeURIComponent(name);
    document.body.append(frame);
});
report("downloads-started", { count: String(names.length) });`)];
    },
    "/file": (query) => {
        const name = query.get("name") || "";
        const index = query.get("index") || "0";
        // RFC 5987 form, so that any name (dots, slashes, quotes) reaches the engine as it is.
        return [200, {
            "Content-Type": "application/octet-stream",
            "Content-Disposition": `attachment; filename*=UTF-8''${encodeURIComponent(name)}`,
        }, `file ${index} ${name}\n`];
    },

    // A page that keeps taking memory, a few MiB at a time, touching every page it takes, until
    // something stops it.
    "/hog": () => [200, {}, page("hog", "<p>growing</p>", `${reportScript}
const kept = [];
report("hog-started");
function grow() {
    const block = new Uint8Array(8 * 1024 * 1024);
    for (let i = 0; i < block.length; i += 4096)
        block[i] = 1;
    kept.push(block);
    setTimeout(grow, 20);
}
grow();`)],

    // A web app with a service worker (/worker.js) whose registration shows its notifications, as
    // chat and mail apps' pages do. It takes orders from its mailbox like /attention: { ask: true }
    // asks for permission on the next click; { pageNotify: { title, body } } shows a notification
    // through the registration and reports "page-shown", or "page-refused" with the error's name;
    // { workerNotify: { title, body, tag } } has the worker show one from its own scope, which
    // reports "worker-shown" (or "worker-refused"), and "worker-click" with the notification's title
    // when its notificationclick runs; { listNotifications: true } reports the registration's
    // notifications ("listed", their titles joined by "|").
    "/worker": (query) => {
        const sid = query.get("sid") || "none";
        return [200, {}, page("worker", "", `${reportScript}
const sid = ${scriptValue(sid)};
let seen = 0;
async function run(order, registration) {
    if (order.ask) {
        document.addEventListener("click", async () => {
            const answer = await Notification.requestPermission();
            report("asked", { sid, permission: answer });
        }, { once: true });
        report("ask-ready", { sid });
    }
    if (order.pageNotify) {
        try {
            await registration.showNotification(order.pageNotify.title,
                { body: order.pageNotify.body, data: { sid } });
            report("page-shown", { sid, title: order.pageNotify.title });
        } catch (error) {
            report("page-refused", { sid, title: order.pageNotify.title, error: error.name });
        }
    }
    if (order.workerNotify)
        registration.active.postMessage({ notify: order.workerNotify });
    if (order.listNotifications) {
        const shown = await registration.getNotifications();
        report("listed", { sid, titles: shown.map((n) => n.title).join("|") });
    }
}
// The worker's words, passed on as reports.
navigator.serviceWorker.addEventListener("message", (event) => report(event.data.kind, { sid, ...event.data.fields }));
async function poll(registration) {
    try {
        const orders = await (await fetch("/mailbox?sid=" + encodeURIComponent(sid), { cache: "no-store" })).json();
        while (seen < orders.length)
            await run(orders[seen++], registration);
    } catch (error) {}
    setTimeout(() => poll(registration), 200);
}
navigator.serviceWorker.register("/worker.js").then(() => navigator.serviceWorker.ready).then(async (registration) => {
    // Orders given before this start of the page are not for it.
    seen = (await (await fetch("/mailbox?sid=" + encodeURIComponent(sid), { cache: "no-store" })).json()).length;
    report("worker-ready", { sid, permission: Notification.permission });
    poll(registration);
}, (error) => report("worker-failed", { sid, error: String(error) }));`)];
    },
    "/worker.js": () => [200, { "Content-Type": "text/javascript" }, `
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
async function tell(kind, fields) {
    for (const client of await self.clients.matchAll({ includeUncontrolled: true }))
        client.postMessage({ kind, fields });
}
self.addEventListener("message", (event) => {
    const order = event.data.notify;
    if (!order)
        return;
    event.waitUntil(self.registration.showNotification(order.title, { body: order.body, tag: order.tag })
        .then(() => tell("worker-shown", { title: order.title }),
            (error) => tell("worker-refused", { title: order.title, error: error.name })));
});
self.addEventListener("notificationclick", (event) => {
    event.notification.close();
    event.waitUntil(tell("worker-click", { title: event.notification.title }));
});`],

    // A page that keeps site data, as a signed-in web app does: a persistent cookie, a local
    // storage item and an IndexedDB record; it reports "stored" with its sid once the record is
    // written.
    "/stores": (query) => {
        const sid = query.get("sid") || "none";
        const cookie = { "Set-Cookie": `${COOKIE_NAME}=${encodeURIComponent(sid)}; Max-Age=31536000; Path=/; SameSite=Lax` };
        return [200, cookie, page(`stores ${sid}`, "<p>stores</p>", `${reportScript}
const sid = ${scriptValue(sid)};
localStorage.setItem("visited", sid);
const opening = indexedDB.open("visits", 1);
opening.onupgradeneeded = () => opening.result.createObjectStore("visits");
opening.onerror = () => report("store-failed", { sid });
opening.onsuccess = () => {
    const writing = opening.result.transaction("visits", "readwrite");
    writing.objectStore("visits").put(Date.now(), sid);
    writing.oncomplete = () => report("stored", { sid });
};`)];
    },

    "/report": () => [204, { "Access-Control-Allow-Origin": "*" }, ""],

    // A page that reports whether the engine tells it the user prefers a dark look, at load and at
    // every change: { kind: "scheme", sid, dark: "true" | "false" }.
    "/scheme": (query) => {
        const sid = query.get("sid") || "none";
        return [200, {}, page("scheme", "<p>scheme</p>", `${reportScript}
const sid = ${scriptValue(sid)};
const dark = matchMedia("(prefers-color-scheme: dark)");
report("scheme", { sid, dark: String(dark.matches) });
dark.addEventListener("change", () => report("scheme", { sid, dark: String(dark.matches) }));`)];
    },

    // A web app that speaks to the hub: it takes orders from the test through its server's mailbox
    // (see tell() below) and reports what the engine answered. Orders: { title } sets the document
    // title; { ask: true } calls Notification.requestPermission() on the next click in the page;
    // { notify: { title, body } } shows a notification whose click is reported; { media: true }
    // calls getUserMedia for camera and microphone; { print: true } calls window.print() every
    // half second from then on, reporting each call once it returned; { flood: ms } changes the
    // title a thousand times a second for that long, its count from 1 to 50 and round again,
    // ending on "(7) Flood"; { tone: true } plays a tone from the next click in the page until
    // { hush: true }; { object: true } makes the page object to being unloaded from the next click
    // in it on (engines let a page object only once the user has acted in it), draft or not. Each order runs once, across reloads. What is typed into its draft box is
    // reported, and so is the box's text whenever the page is shown again.
    "/attention": (query) => {
        const sid = query.get("sid") || "none";
        return [200, {}, page("loading", '<textarea id="draft" style="width:300px;height:120px"></textarea>', `${reportScript}
const sid = ${scriptValue(sid)};
const shown = [];
// A draft box as a chat's: what is typed into it is reported, and so is what it holds when the
// page is shown again; a page holding a draft objects to being unloaded, as web apps do.
const draft = document.getElementById("draft");
draft.addEventListener("input", () => report("typed", { sid, text: draft.value }));
document.addEventListener("visibilitychange", () => {
    if (!document.hidden) report("shown", { sid, draft: draft.value });
});
let objecting = false;
addEventListener("beforeunload", (event) => {
    if (draft.value || objecting) { event.preventDefault(); event.returnValue = ""; }
});
let tone = null;
// Orders already run survive a reload (hibernation, restart) in the page's storage, as a web
// app's state would: only the latest title of them is applied again.
let seen = -1;
report("loaded", { sid, permission: Notification.permission });
async function run(order) {
    if (typeof order.title === "string")
        document.title = order.title;
    if (order.ask) {
        // Engines answer a request for notifications only in answer to the user: the request is
        // made from the next click on the page.
        document.addEventListener("click", async () => {
            const answer = await Notification.requestPermission();
            report("asked", { sid, permission: answer });
        }, { once: true });
        report("ask-ready", { sid });
    }
    if (order.notify) {
        const note = new Notification(order.notify.title, { body: order.notify.body });
        shown.push(note);
        note.onclick = () => report("click", { sid, title: order.notify.title });
        note.onerror = () => report("notify-error", { sid, title: order.notify.title });
    }
    if (order.print) {
        let calls = 0;
        setInterval(() => {
            window.print();
            report("printed", { sid, calls: String(++calls) });
        }, 500);
    }
    if (typeof order.flood === "number") {
        const end = performance.now() + order.flood;
        let n = 0;
        const tick = setInterval(() => {
            for (let i = 0; i < 10; i++)
                document.title = "(" + ((n++ % 50) + 1) + ") Flood";
            if (performance.now() >= end) {
                clearInterval(tick);
                document.title = "(7) Flood";
                report("flooded", { sid, titles: String(n) });
            }
        }, 10);
    }
    if (order.tone) {
        // A quiet tone that plays until told to stop: sound from a page, without a file. Engines
        // let a page make sound only in answer to the user, so it starts at the next click.
        document.addEventListener("click", async () => {
            try {
                tone = new AudioContext();
                const oscillator = tone.createOscillator();
                const gain = tone.createGain();
                gain.gain.value = 0.05;
                oscillator.connect(gain).connect(tone.destination);
                oscillator.start();
                await tone.resume();
                report("tone", { sid, state: tone.state });
            } catch (error) {
                report("tone", { sid, state: "failed", error: String(error) });
            }
        }, { once: true });
        report("tone-ready", { sid });
    }
    if (order.object) {
        document.addEventListener("click", () => {
            objecting = true;
            report("objecting", { sid });
        }, { once: true });
        report("object-ready", { sid });
    }
    if (order.hush && tone) {
        await tone.close();
        tone = null;
        report("hushed", { sid });
    }
    if (order.media) {
        try {
            const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
            report("media", { sid, result: "ok", tracks: String(stream.getTracks().length) });
            stream.getTracks().forEach((track) => track.stop());
        } catch (error) {
            report("media", { sid, result: error.name });
        }
    }
}
async function poll() {
    try {
        const orders = await (await fetch("/mailbox?sid=" + encodeURIComponent(sid), { cache: "no-store" })).json();
        if (seen < 0) {
            seen = Math.min(Number(localStorage.getItem("seen")) || 0, orders.length);
            const titles = orders.slice(0, seen).filter((o) => typeof o.title === "string");
            document.title = titles.length ? titles[titles.length - 1].title : "Inbox";
        }
        while (seen < orders.length) {
            const order = orders[seen++];
            localStorage.setItem("seen", String(seen));
            await run(order);
        }
    } catch (error) {}
    setTimeout(poll, 200);
}
poll();`)];
    },
};

// Starts one test server on 127.0.0.1 with a port of the system's choosing.
export async function startTestServer() {
    const requests = [];
    // Orders for the /attention pages, by their sid, in the order given.
    const mailboxes = new Map();
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, "http://127.0.0.1");
        if (url.pathname === "/mailbox") {
            response.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-store" });
            response.end(JSON.stringify(mailboxes.get(url.searchParams.get("sid")) ?? []));
            return;
        }
        const record = {
            method: request.method,
            path: url.pathname,
            query: Object.fromEntries(url.searchParams),
            url: request.url,
            cookies: parseCookies(request.headers.cookie),
            headers: request.headers,
            at: Date.now(),
        };
        requests.push(record);
        const route = routes[url.pathname];
        const [status, headers, body] = route ? route(url.searchParams, request, response) : [404, {}, "not found"];
        response.writeHead(status, {
            "Content-Type": status === 204 ? "text/plain" : "text/html; charset=utf-8",
            "Cache-Control": "no-store",
            ...headers,
        });
        response.end(body);
    });
    await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", resolve);
    });
    const { port } = server.address();
    const origin = `http://127.0.0.1:${port}`;
    return {
        origin,
        port,
        requests,
        url: (pathAndQuery) => origin + pathAndQuery,
        // Gives an order to the /attention page of `sid` (it polls for them).
        tell(sid, order) {
            if (!mailboxes.has(sid))
                mailboxes.set(sid, []);
            mailboxes.get(sid).push(order);
        },
        // Requests for a path whose query includes every given field.
        find: (pathname, fields = {}) =>
            requests.filter((r) => r.path === pathname && Object.entries(fields).every(([k, v]) => r.query[k] === v)),
        waitForRequest(what, pathname, fields = {}, options) {
            return waitFor(what, () => this.find(pathname, fields)[0], options);
        },
        close: () =>
            new Promise((resolve) => {
                server.closeAllConnections();
                server.close(() => resolve());
            }),
    };
}

// Starts an https server on 127.0.0.1 with a certificate made for this run. The engine refuses the
// certificate, so no page ever loads from it; what it proves is that a navigation was attempted:
// the server sees the connection and the start of the TLS handshake.
export async function startTlsServer() {
    const dir = await mkdtemp(path.join(tmpdir(), "corvane-tls-"));
    const keyFile = path.join(dir, "key.pem");
    const certFile = path.join(dir, "cert.pem");
    await run("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-out", certFile,
        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"]);
    const [key, cert] = await Promise.all([readFile(keyFile), readFile(certFile)]);
    // connections: TCP connections accepted; refused: handshakes that the client broke off (the engine
    // refusing the certificate); secure: handshakes completed. Either of the last two means a client
    // sent a ClientHello, that is, really tried to load an https address here.
    const events = { connections: 0, refused: 0, secure: 0 };
    const server = tls.createServer({ key, cert });
    server.on("connection", () => events.connections++);
    server.on("tlsClientError", () => events.refused++);
    server.on("secureConnection", (socket) => {
        events.secure++;
        socket.end("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", resolve);
    });
    const { port } = server.address();
    return {
        origin: `https://127.0.0.1:${port}`,
        port,
        events,
        certFile,
        url: (pathAndQuery) => `https://127.0.0.1:${port}${pathAndQuery}`,
        close: async () => {
            await new Promise((resolve) => server.close(() => resolve()));
            await rm(dir, { recursive: true, force: true });
        },
    };
}
