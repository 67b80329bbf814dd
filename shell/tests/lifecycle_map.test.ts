import { describe, expect, it } from "vitest";
import { LifecycleMap } from "../src/lifecycles";
import type { ServiceLifecycle } from "../src/types";

const cold = (lastActiveAt = 0): ServiceLifecycle => ({ lifecycle: "cold", lastActiveAt });
const warm = (lastActiveAt: number): ServiceLifecycle => ({ lifecycle: "warm", lastActiveAt });

function ids(n: number): string[] {
    return Array.from({ length: n }, (_, i) => `s${i}`);
}

function build(n: number): LifecycleMap {
    let map = LifecycleMap.empty();
    for (const id of ids(n)) map = map.with(id, cold());
    return map;
}

function asObject(map: LifecycleMap) {
    return [...map].map(([id, e]) => [id, e.lifecycle, e.lastActiveAt]);
}

describe("the lifecycle map", () => {
    it("keeps insertion order across blocks and replaces entries in place", () => {
        const map = build(150).with("s70", warm(5)).with("s3", warm(7)).with("new", cold());
        expect(map.size).toBe(151);
        expect([...map.keys()]).toEqual([...ids(150), "new"]);
        expect(map.get("s70")).toEqual(warm(5));
        expect(map.get("s3")).toEqual(warm(7));
        expect(map.has("missing")).toBe(false);
        expect([...map.values()].filter((e) => e.lifecycle === "warm")).toHaveLength(2);
        expect(new Map(map).get("s149")).toEqual(cold());
    });

    it("leaves every earlier version as it was", () => {
        const v1 = build(130);
        const v2 = v1.with("s65", warm(1));
        const v3 = v2.with("added", warm(2));
        const v4 = v3.with("s0", warm(3));
        expect(asObject(v1)).toEqual(ids(130).map((id) => [id, "cold", 0]));
        expect(v1.get("s65")).toEqual(cold());
        expect(v2.has("added")).toBe(false);
        expect(v2.size).toBe(130);
        expect(v3.get("s0")).toEqual(cold());
        expect(v4.get("s0")).toEqual(warm(3));
        expect(v4.get("added")).toEqual(warm(2));
    });

    it("builds a fresh map when an older version gains an entry", () => {
        const v1 = build(3);
        const v2 = v1.with("b", cold(2));
        const branch = v1.with("c", cold(3));
        expect([...branch.keys()]).toEqual(["s0", "s1", "s2", "c"]);
        expect(branch.has("b")).toBe(false);
        expect([...v2.keys()]).toEqual(["s0", "s1", "s2", "b"]);
        expect(v2.has("c")).toBe(false);
        // The newest of the branch can go on growing.
        expect([...branch.with("d", cold()).keys()]).toEqual(["s0", "s1", "s2", "c", "d"]);
    });

    it("from() keeps the first position of a repeated id with its last entry", () => {
        const map = LifecycleMap.from([
            ["a", cold(1)],
            ["b", cold(2)],
            ["a", warm(3)],
        ]);
        expect(asObject(map)).toEqual([
            ["a", "warm", 3],
            ["b", "cold", 2],
        ]);
    });

    it("names the ids whose blocks changed, or all of them across unrelated maps", () => {
        const v1 = build(200);
        const v2 = v1.with("s10", warm(1)).with("s199", warm(2)).with("new", cold());
        const changed = new Set(v2.changedSince(v1));
        for (const id of ["s10", "s199", "new"]) expect(changed.has(id)).toBe(true);
        // Only the blocks that held a change: a small part of the map.
        expect(changed.size).toBeLessThan(200);
        expect([...v2.changedSince(v2)]).toEqual([]);
        const other = LifecycleMap.from([["x", cold()]]);
        expect(new Set(other.changedSince(v1))).toEqual(new Set([...ids(200), "x"]));
    });
});
