// Builds the shell page: index.html, one script module and one style sheet under _app/, and
// the favicon. Paths are relative, so that the same files also work from any static server
// (browser preview).
//
//     node build.mjs                      into dist/ beside this file (preview mode)
//     node build.mjs --outdir DIR --depfile FILE --target TARGET
//
// The program's build (CMakeLists.txt) builds the page into its own build tree and has a
// depfile written: TARGET followed by every file the bundle was made from, as esbuild read
// them, so that a change to any of them builds the page again.
import { build } from "esbuild";
import { mkdir, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { deflateSync } from "node:zlib";
import { catalogueModule } from "./catalogue_module.mjs";

const root = dirname(fileURLToPath(import.meta.url));
const { values: options } = parseArgs({
    options: { outdir: { type: "string" }, depfile: { type: "string" }, target: { type: "string" } },
});
if ((options.depfile === undefined) !== (options.target === undefined)) {
    console.error("build.mjs: --depfile and --target go together");
    process.exit(2);
}
const dist = resolve(options.outdir ?? join(root, "dist"));

const html = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>Corvane</title>
    <link rel="icon" type="image/png" href="favicon.png" />
    <link rel="stylesheet" href="_app/shell.css" />
    <script type="module" src="_app/shell.js"></script>
  </head>
  <body></body>
</html>
`;

// ----- favicon: a 32 x 32 amber tile with a dark ring open to the right, drawn here ---------

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "ascii");
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
}

// Coverage of a pixel by a shape, sampled 4 x 4 for soft edges.
function coverage(x, y, inside) {
    let hits = 0;
    for (let i = 0; i < 4; i++)
        for (let j = 0; j < 4; j++) if (inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4)) hits++;
    return hits / 16;
}

function favicon(size = 32) {
    const tile = [0xe4, 0xa1, 0x1b];
    const ink = [0x17, 0x20, 0x2a];
    const radius = 7;
    const inTile = (x, y) => {
        const cx = Math.min(Math.max(x, radius), size - radius);
        const cy = Math.min(Math.max(y, radius), size - radius);
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
    };
    const c = size / 2;
    const inRing = (x, y) => {
        const d = Math.hypot(x - c, y - c);
        const opening = x > c && Math.abs(y - c) < (x - c) * 0.75;
        return d >= 6.5 && d <= 10.5 && !opening;
    };
    const inDot = (x, y) => Math.hypot(x - (c + 6), y - c) <= 2.2;
    const rows = [];
    for (let y = 0; y < size; y++) {
        const row = Buffer.alloc(1 + size * 4);
        for (let x = 0; x < size; x++) {
            const a = coverage(x, y, inTile);
            const m = Math.max(coverage(x, y, inRing), coverage(x, y, inDot));
            for (let k = 0; k < 3; k++) row[1 + x * 4 + k] = Math.round(tile[k] * (1 - m) + ink[k] * m);
            row[1 + x * 4 + 3] = Math.round(a * 255);
        }
        rows.push(row);
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(size, 0);
    header.writeUInt32BE(size, 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", deflateSync(Buffer.concat(rows), { level: 9 })),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

// ----- the bundle ---------------------------------------------------------------------------

await mkdir(join(dist, "_app"), { recursive: true });

// The message catalogues go into the page parsed (catalogue_module.mjs), and the formatter goes
// without its parser: the page parses no message text of its own.
const catalogueFiles = [];
const parsedCatalogues = {
    name: "parsed-catalogues",
    setup(on) {
        on.onLoad({ filter: /[\\/]src[\\/]messages[\\/]catalogues\.ts$/ }, async () => {
            const { contents, files } = await catalogueModule(join(root, "src/messages"));
            catalogueFiles.push(...files);
            return { contents, loader: "js", watchFiles: files };
        });
    },
};

const result = await build({
    entryPoints: { shell: join(root, "src/main.tsx") },
    absWorkingDir: root,
    metafile: options.depfile !== undefined,
    outdir: join(dist, "_app"),
    bundle: true,
    minify: true,
    format: "esm",
    // The engine of the host's webview, and any current browser for the preview.
    target: ["es2022", "safari16"],
    jsx: "automatic",
    jsxImportSource: "preact",
    legalComments: "none",
    logLevel: "warning",
    plugins: [parsedCatalogues],
    alias: { "@formatjs/icu-messageformat-parser": "@formatjs/icu-messageformat-parser/no-parser.js" },
});

await writeFile(join(dist, "index.html"), html);
await writeFile(join(dist, "favicon.png"), favicon());

// Make's rule syntax, which Ninja reads: a blank and a backslash in a name are escaped.
if (options.depfile !== undefined) {
    const escape = (path) => path.replace(/\\/g, "\\\\").replace(/ /g, "\\ ");
    const inputs = [
        ...Object.keys(result.metafile.inputs).map((input) => resolve(root, input)),
        ...catalogueFiles,
        join(root, "catalogue_module.mjs"),
    ];
    const rule = `${escape(resolve(options.target))}: ${[...new Set(inputs)].sort().map(escape).join(" \\\n  ")}\n`;
    await writeFile(options.depfile, rule);
}
