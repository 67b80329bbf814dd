// A small HTTP proxy for the end-to-end tests, on 127.0.0.1: it logs every request it is asked to
// carry and forwards plain-http requests for hosts that resolve to this machine only (127.0.0.1,
// localhost, and the test-only names it is given, which it maps to 127.0.0.1 itself, so that a
// request for one of them can only succeed through it). Anything else, and every CONNECT, is
// answered 502 without a connection: nothing leaves loopback.

import http from "node:http";

export async function startLoopbackProxy({ names = [] } = {}) {
    const requests = [];
    const loopback = new Set(["127.0.0.1", "localhost", ...names]);
    const server = http.createServer((request, response) => {
        let target;
        try {
            target = new URL(request.url);
        } catch {
            target = null;
        }
        requests.push({ method: request.method, url: request.url, host: target?.hostname ?? "" });
        if (!target || target.protocol !== "http:" || !loopback.has(target.hostname)) {
            response.writeHead(502, { "Content-Type": "text/plain" });
            response.end("this proxy only carries requests to this machine");
            return;
        }
        const headers = { ...request.headers, host: target.host };
        delete headers["proxy-connection"];
        const upstream = http.request(
            { host: "127.0.0.1", port: target.port || 80, method: request.method, path: target.pathname + target.search, headers },
            (answer) => {
                response.writeHead(answer.statusCode ?? 502, answer.headers);
                answer.pipe(response);
            },
        );
        upstream.on("error", () => {
            if (!response.headersSent)
                response.writeHead(502);
            response.end();
        });
        request.pipe(upstream);
    });
    server.on("connect", (request, socket) => {
        requests.push({ method: "CONNECT", url: request.url, host: request.url.split(":")[0] });
        socket.end("HTTP/1.1 502 Bad Gateway\r\n\r\n");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    return {
        port,
        address: `http://127.0.0.1:${port}`,
        requests,
        close: () => new Promise((resolve) => {
            server.closeAllConnections?.();
            server.close(() => resolve());
        }),
    };
}
