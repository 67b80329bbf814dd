import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The page's modules import each other in one direction only: no circle, and the modules of
// src/store/ only those below them in the order of the list below (type imports included: a
// circle of types is a circle of meaning all the same).

const src = resolve(dirname(fileURLToPath(import.meta.url)), "../src");

// Bottom first. A module may import the modules before it.
const STORE_ORDER = [
    "store/store",
    "store/host_calls",
    "store/persistence",
    "store/appearance",
    "store/viewport",
    "store/lifecycle",
    "store/downloads",
    "store/attention",
    "store/page_tools",
    "store/configuration",
    "store/desktop",
    "store/startup",
    "store/protection",
];

function moduleName(file: string): string {
    return relative(src, file).replace(/\.tsx?$/, "");
}

// Every module of src/ and the modules of src/ it imports.
function importGraph(): Map<string, string[]> {
    const files = readdirSync(src, { recursive: true, encoding: "utf8" })
        .filter((f) => /\.tsx?$/.test(f))
        .map((f) => join(src, f));
    const graph = new Map<string, string[]>();
    for (const file of files) {
        const text = readFileSync(file, "utf8");
        const imported: string[] = [];
        for (const [, path] of text.matchAll(/^(?:import|export)\s[^;]*?\sfrom\s+"(\.[^"]+)"/gms)) {
            // Data (the built-in profile's JSON) imports nothing.
            if (path.endsWith(".json")) continue;
            const base = resolve(dirname(file), path);
            const found = [`${base}.ts`, `${base}.tsx`].find((candidate) => files.includes(candidate));
            if (!found) throw new Error(`${moduleName(file)} imports ${path}, which is no module of the page`);
            imported.push(moduleName(found));
        }
        graph.set(moduleName(file), imported);
    }
    return graph;
}

function circles(graph: Map<string, string[]>): string[] {
    const found: string[] = [];
    const state = new Map<string, "open" | "done">();
    const path: string[] = [];
    const visit = (name: string) => {
        state.set(name, "open");
        path.push(name);
        for (const next of graph.get(name) ?? []) {
            if (state.get(next) === "open") found.push([...path.slice(path.indexOf(next)), next].join(" -> "));
            else if (!state.has(next)) visit(next);
        }
        path.pop();
        state.set(name, "done");
    };
    for (const name of graph.keys()) if (!state.has(name)) visit(name);
    return found;
}

describe("the page's imports", () => {
    const graph = importGraph();

    it("form no circle", () => {
        expect(circles(graph)).toEqual([]);
        // The check finds one where there is one.
        expect(circles(new Map([["a", ["b"]], ["b", ["c"]], ["c", ["a"]]]))).toEqual(["a -> b -> c -> a"]);
    });

    it("point downward in store/", () => {
        const upward: string[] = [];
        for (const [name, imported] of graph) {
            if (!name.startsWith("store/")) continue;
            expect(STORE_ORDER).toContain(name);
            for (const other of imported)
                if (other.startsWith("store/") && STORE_ORDER.indexOf(other) >= STORE_ORDER.indexOf(name))
                    upward.push(`${name} -> ${other}`);
        }
        expect(upward).toEqual([]);
    });

    it("keep the rules, the store and the view apart", () => {
        // The pure modules of src/ compute and decide nothing with side effects: they import no
        // store module, no view and not the controller; the store's modules import no view.
        const wrong: string[] = [];
        for (const [name, imported] of graph) {
            const pure = !name.includes("/") && name !== "controller" && name !== "main";
            for (const other of imported) {
                const store = other.startsWith("store/");
                const view = other.startsWith("view/") || other === "controller";
                if ((pure && (store || view)) || (name.startsWith("store/") && view)) wrong.push(`${name} -> ${other}`);
            }
        }
        expect(wrong).toEqual([]);
    });
});
