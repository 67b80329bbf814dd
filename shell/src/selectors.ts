import type { Block, LifecycleMap } from "./lifecycles";
import { type MessageId, t } from "./i18n";
import type { AppConfig, Lifecycle, ServiceDefinition, ShellState, Workspace } from "./types";

// Values computed from the state; nothing here changes it. Each is cached on the identity of the records it reads, and
// those records are replaced on every change, so a cached value is never older than the state
// it is read from. The cache is what keeps a redraw with thousands of services cheap.

// The collator loads the engine's collation data, a few MiB of the page's process for as long
// as it lives, so it is made only when two services tie on their order, which the page's own
// edits never leave (they number the services 0, 1, 2 ...).
let collator: Intl.Collator | undefined;
const compareNames = (a: string, b: string) => (collator ??= new Intl.Collator()).compare(a, b);

const LABELS: Record<Lifecycle, MessageId> = {
    cold: "lifecycle.cold",
    starting: "lifecycle.starting",
    active: "lifecycle.active",
    warm: "lifecycle.warm",
    hibernating: "lifecycle.hibernating",
    error: "lifecycle.error",
};

export function lifecycleLabel(value: string | undefined): string {
    return t(
        value !== undefined && Object.prototype.hasOwnProperty.call(LABELS, value) ? LABELS[value as Lifecycle] : "lifecycle.cold",
    );
}

export function lifecycleOf(lifecycles: LifecycleMap, id: string): Lifecycle {
    return lifecycles.get(id)?.lifecycle ?? "cold";
}

export function activeWorkspace(config: AppConfig): Workspace | undefined {
    return config.workspaces.find((w) => w.id === config.activeWorkspaceId) ?? config.workspaces[0];
}

const visibleCache = new WeakMap<readonly ServiceDefinition[], Map<string, readonly ServiceDefinition[]>>();

function sortedServicesOf(services: readonly ServiceDefinition[], workspaceId: string): readonly ServiceDefinition[] {
    let byWorkspace = visibleCache.get(services);
    if (!byWorkspace) {
        byWorkspace = new Map();
        visibleCache.set(services, byWorkspace);
    }
    let list = byWorkspace.get(workspaceId);
    if (!list) {
        // Array.prototype.sort is stable: equal order and equal names keep the list's order.
        list = services
            .filter((s) => s.workspaceId === workspaceId)
            .sort((a, b) => a.sortOrder - b.sortOrder || compareNames(a.name, b.name));
        byWorkspace.set(workspaceId, list);
    }
    return list;
}

const EMPTY: readonly ServiceDefinition[] = [];

// The services of one workspace in the order the list shows them.
export function servicesOf(config: AppConfig, workspaceId: string): readonly ServiceDefinition[] {
    return sortedServicesOf(config.services, workspaceId);
}

export function visibleServices(config: AppConfig): readonly ServiceDefinition[] {
    const workspace = activeWorkspace(config);
    return workspace ? sortedServicesOf(config.services, workspace.id) : EMPTY;
}

const byIdCache = new WeakMap<readonly ServiceDefinition[], Map<string, ServiceDefinition>>();

export function serviceById(config: AppConfig, id: string): ServiceDefinition | undefined {
    let index = byIdCache.get(config.services);
    if (!index) {
        index = new Map();
        // The first service with an id wins, as a linear search would find it.
        for (const s of config.services) if (!index.has(s.id)) index.set(s.id, s);
        byIdCache.set(config.services, index);
    }
    return index.get(id);
}

export function activeService(config: AppConfig): ServiceDefinition | undefined {
    return serviceById(config, config.activeServiceId) ?? visibleServices(config)[0];
}

const unreadCache = new WeakMap<readonly ServiceDefinition[], number>();

export function unreadTotal(config: AppConfig): number {
    let total = unreadCache.get(config.services);
    if (total === undefined) {
        total = 0;
        for (const s of config.services) total += s.unreadCount;
        unreadCache.set(config.services, total);
    }
    return total;
}

const workspaceUnreadCache = new WeakMap<readonly ServiceDefinition[], Map<string, number>>();

// The unread total of one workspace's services, as its tab shows it.
export function workspaceUnread(config: AppConfig, workspaceId: string): number {
    let totals = workspaceUnreadCache.get(config.services);
    if (!totals) {
        totals = new Map();
        for (const s of config.services) totals.set(s.workspaceId, (totals.get(s.workspaceId) ?? 0) + s.unreadCount);
        workspaceUnreadCache.set(config.services, totals);
    }
    return totals.get(workspaceId) ?? 0;
}

export function activeLifecycle(state: Pick<ShellState, "config" | "lifecycles">): Lifecycle {
    const service = activeService(state.config);
    return service ? lifecycleOf(state.lifecycles, service.id) : "cold";
}

interface Counts {
    warm: number;
    live: number;
}

const countCache = new WeakMap<LifecycleMap, Counts>();
const blockCountCache = new WeakMap<Block, Counts>();

// Counted per block and cached by block: a write changes one block, so the count after it
// looks at one block's entries and the cached counts of the others.
function blockCounts(block: Block): Counts {
    let c = blockCountCache.get(block);
    if (!c) {
        c = { warm: 0, live: 0 };
        for (const [, entry] of block) {
            if (entry.lifecycle === "warm") c.warm++;
            if (entry.lifecycle === "active" || entry.lifecycle === "warm" || entry.lifecycle === "starting") c.live++;
        }
        blockCountCache.set(block, c);
    }
    return c;
}

function counts(lifecycles: LifecycleMap): Counts {
    let c = countCache.get(lifecycles);
    if (!c) {
        c = { warm: 0, live: 0 };
        for (const block of lifecycles.blocks()) {
            const b = blockCounts(block);
            c.warm += b.warm;
            c.live += b.live;
        }
        countCache.set(lifecycles, c);
    }
    return c;
}

export function warmCount(lifecycles: LifecycleMap): number {
    return counts(lifecycles).warm;
}

// "hibernating" and "error" count as cold: neither holds a webview the user can rely on.
export function coldCount(config: AppConfig, lifecycles: LifecycleMap): number {
    return config.services.length - counts(lifecycles).live;
}

// What the pane says about a page that died.
export function stopText(name: string, stop: { reason: string; memoryLimitMiB: number }): string {
    if (stop.reason === "memory-limit") return t("stop.memoryLimit", { limit: stop.memoryLimitMiB });
    if (stop.reason === "killed") return t("stop.killed", { name });
    return t("stop.crashed", { name });
}
