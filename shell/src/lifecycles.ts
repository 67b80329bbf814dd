import type { ServiceRuntime } from "./host_api";

// Where a service stands as the page sees it; the host reports what it did in each runtime.
export type Lifecycle = "cold" | "starting" | "active" | "warm" | "hibernating" | "error";

// What a host's service command answered, or what preview mode (no host) makes up for an open.
export type RuntimeSnapshot = Omit<ServiceRuntime, "status"> & {
    status: ServiceRuntime["status"] | "active-browser-preview";
};

export interface ServiceLifecycle {
    lifecycle: Lifecycle;
    // Milliseconds since the Unix epoch of the last successful open or park; 0 = never.
    lastActiveAt: number;
    lastRuntime?: RuntimeSnapshot;
    // Present only while the lifecycle is "error".
    error?: string;
}

// The lifecycle entries by service id, in the order they were added. Every write gives a new
// map and leaves the old one as it was, like copying a Map would, but it copies only one block
// of entries and the list of blocks: with thousands of services an open writes a handful of
// entries, and a full copy for each of them was the largest cost of an open.
//
// Versions share one index from id to position, which only ever grows. That is safe because a
// version is only ever written when it is the newest one (the page always writes to its current
// map); a write to an older version, which would need positions the newer one has taken, builds
// a fresh map instead.

const SHIFT = 6;
const BLOCK = 1 << SHIFT;
const MASK = BLOCK - 1;

export type Entry = readonly [string, ServiceLifecycle];
export type Block = readonly Entry[];

export class LifecycleMap implements Iterable<Entry> {
    private constructor(
        private readonly m_index: Map<string, number>,
        private readonly m_blocks: readonly Block[],
        readonly size: number,
    ) {}

    static empty(): LifecycleMap {
        return new LifecycleMap(new Map(), [], 0);
    }

    // Later entries of a repeated id replace the earlier one in its place, as Map does.
    static from(entries: Iterable<Entry>): LifecycleMap {
        const index = new Map<string, number>();
        const flat: Entry[] = [];
        for (const [id, entry] of entries) {
            const at = index.get(id);
            if (at !== undefined) flat[at] = [id, entry];
            else {
                index.set(id, flat.length);
                flat.push([id, entry]);
            }
        }
        const blocks: Block[] = [];
        for (let i = 0; i < flat.length; i += BLOCK) blocks.push(flat.slice(i, i + BLOCK));
        return new LifecycleMap(index, blocks, flat.length);
    }

    private position(id: string): number | undefined {
        const at = this.m_index.get(id);
        return at !== undefined && at < this.size ? at : undefined;
    }

    get(id: string): ServiceLifecycle | undefined {
        const at = this.position(id);
        return at === undefined ? undefined : this.m_blocks[at >> SHIFT][at & MASK][1];
    }

    has(id: string): boolean {
        return this.position(id) !== undefined;
    }

    // A new map with the entry of `id` replaced, or added at the end.
    with(id: string, entry: ServiceLifecycle): LifecycleMap {
        const at = this.position(id);
        if (at !== undefined) {
            const blocks = this.m_blocks.slice();
            const block = blocks[at >> SHIFT].slice();
            block[at & MASK] = [id, entry];
            blocks[at >> SHIFT] = block;
            return new LifecycleMap(this.m_index, blocks, this.size);
        }
        // Only the newest version may append to the shared index.
        if (this.m_index.size !== this.size) return LifecycleMap.from([...this, [id, entry]]);
        this.m_index.set(id, this.size);
        const blocks = this.m_blocks.slice();
        const last = this.size >> SHIFT;
        blocks[last] = [...(blocks[last] ?? []), [id, entry]];
        return new LifecycleMap(this.m_index, blocks, this.size + 1);
    }

    // The entries in blocks. A block that two versions share is the same array in both, so a
    // reader can skip, or cache by, the blocks that did not change.
    blocks(): readonly Block[] {
        return this.m_blocks;
    }

    // The ids whose entry may differ between `older` and this map: those of the blocks that
    // changed, or every id of both when the two do not share their blocks.
    changedSince(older: LifecycleMap): Iterable<string> {
        if (older.m_index !== this.m_index) return new Set([...older.keys(), ...this.keys()]);
        const ids: string[] = [];
        const count = Math.max(older.m_blocks.length, this.m_blocks.length);
        for (let b = 0; b < count; b++) {
            const mine = this.m_blocks[b];
            const theirs = older.m_blocks[b];
            if (mine === theirs) continue;
            for (const [id] of mine ?? []) ids.push(id);
            for (const [id] of theirs ?? []) if (!mine || !this.has(id)) ids.push(id);
        }
        return ids;
    }

    *entries(): IterableIterator<Entry> {
        for (const block of this.m_blocks) yield* block;
    }

    *keys(): IterableIterator<string> {
        for (const block of this.m_blocks) for (const [id] of block) yield id;
    }

    *values(): IterableIterator<ServiceLifecycle> {
        for (const block of this.m_blocks) for (const [, entry] of block) yield entry;
    }

    [Symbol.iterator](): IterableIterator<Entry> {
        return this.entries();
    }
}
