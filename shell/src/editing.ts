import type { CatalogueEntry } from "./catalogue";
import { activeService, activeWorkspace, servicesOf, visibleServices } from "./selectors";
import { errorText } from "./host";
import { t } from "./i18n";
import type { AppConfig, ResourceSettings, ServiceDefinition, Workspace } from "./types";

// The records that the user's edits build: new services and workspaces, copies, changed
// fields. Each function reads a configuration and answers a new value without changing the
// old one; the controller decides when to apply it and sends the result to the host, which
// validates what it stores.

export const PALETTE = ["#2f6fed", "#168b64", "#b55a30", "#7357d8", "#c24168", "#0f766e"] as const;

export const schemeMessage = () => t("edit.scheme");
// A user name or password in an address would be saved in the clear and sent with every
// request; signing in is the page's business.
export const credentialsMessage = () => t("edit.credentials");
export const noWorkspaceMessage = () => t("edit.noWorkspace");

const SLUG_LENGTH = 48;

// Ids the host accepts are ASCII letters, digits, "-" and "_": anything else becomes one dash.
export function slugify(text: string): string {
    return text
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, "-")
        .replace(/^-+|-+$/g, "")
        .slice(0, SLUG_LENGTH);
}

export function uniqueId(base: string, taken: Iterable<string>): string {
    const root = base === "" ? "service" : base;
    const used = new Set(taken);
    if (!used.has(root)) return root;
    for (let n = 2; ; n++) {
        const candidate = `${root}-${n}`;
        if (!used.has(candidate)) return candidate;
    }
}

export function paletteColor(index: number): string {
    const n = PALETTE.length;
    return PALETTE[((index % n) + n) % n];
}

// A number field's text as a number: empty or unreadable text gives 0, fractions stay. The
// host refuses what its records cannot hold, and says so in the banner.
export function numberValue(text: string): number {
    if (text.trim() === "") return 0;
    const n = Number(text);
    return Number.isFinite(n) ? n : 0;
}

function serviceIds(config: AppConfig): string[] {
    return config.services.map((s) => s.id);
}

function firstCharacters(text: string, count: number): string {
    return Array.from(text).slice(0, count).join("");
}

// A built record, or the message that tells the user why there is none.
export type Built<T> = { ok: true; value: T } | { ok: false; message: string };

// The address as the page stores it (the parser's serialised form), or why it is refused.
export function checkedUrl(text: string): Built<URL> {
    let url: URL;
    try {
        url = new URL(text);
    } catch (failure) {
        return { ok: false, message: errorText(failure) };
    }
    if (url.protocol !== "https:" && url.protocol !== "http:") return { ok: false, message: schemeMessage() };
    if (url.username !== "" || url.password !== "") return { ok: false, message: credentialsMessage() };
    return { ok: true, value: url };
}

// The service that the sidebar's form describes, added to the active workspace. A catalogue
// entry picked in the form gives it its colour and icon text while the address is still the
// entry's own.
export function newService(
    config: AppConfig,
    nameText: string,
    urlText: string,
    picked?: CatalogueEntry,
): Built<ServiceDefinition> {
    const checked = checkedUrl(urlText);
    if (!checked.ok) return checked;
    const url = checked.value;
    const workspace = activeWorkspace(config);
    if (!workspace) return { ok: false, message: noWorkspaceMessage() };
    const name = nameText.trim() || url.hostname.replace(/^www\./, "");
    const fromCatalogue = picked !== undefined && picked.url === url.href;
    return {
        ok: true,
        value: {
            id: uniqueId(slugify(name), serviceIds(config)),
            workspaceId: workspace.id,
            name,
            url: url.href,
            iconText: fromCatalogue ? picked.iconText : firstCharacters(name, 2).toUpperCase(),
            color: fromCatalogue ? picked.color : paletteColor(config.services.length),
            unreadCount: 0,
            sortOrder: visibleServices(config).length,
            hibernation: { suspendAfterSeconds: config.settings.resource.globalSuspendAfterSeconds, keepWarm: false },
        },
    };
}

// A copy of the active service, or undefined when there is none.
export function duplicateOf(config: AppConfig): ServiceDefinition | undefined {
    const source = activeService(config);
    if (!source) return undefined;
    // n counts every service with the same address, so copies of copies keep counting up.
    const n = config.services.filter((s) => s.url === source.url).length + 1;
    return {
        ...source,
        id: uniqueId(`${source.id}-${n}`, serviceIds(config)),
        name: `${source.name} ${n}`,
        sortOrder: visibleServices(config).length,
        unreadCount: 0,
        hibernation: { ...source.hibernation },
    };
}

// The workspace that the form names, or undefined for a name of white space only.
export function newWorkspace(config: AppConfig, nameText: string): Workspace | undefined {
    const name = nameText.trim();
    if (name === "") return undefined;
    return {
        id: uniqueId(slugify(name), config.workspaces.map((w) => w.id)),
        name,
        color: paletteColor(config.workspaces.length),
    };
}

export type ServiceChanges = Partial<Omit<ServiceDefinition, "id">>;

// The configuration with the first service of that id changed; the same object when no service
// has the id. `changes` may be a function of the service's current record, so that a field edit
// builds on what is stored now rather than on what was drawn.
export function withServiceChanges(
    config: AppConfig,
    id: string,
    changes: ServiceChanges | ((service: ServiceDefinition) => ServiceChanges),
): AppConfig {
    const at = config.services.findIndex((s) => s.id === id);
    if (at < 0) return config;
    const services = config.services.slice();
    const old = services[at];
    services[at] = { ...old, ...(typeof changes === "function" ? changes(old) : changes) };
    return { ...config, services };
}

export function withResource(config: AppConfig, changes: Partial<ResourceSettings>): AppConfig {
    return { ...config, settings: { ...config.settings, resource: { ...config.settings.resource, ...changes } } };
}

// ----- tidying: remove, reorder, move, rename ----------------------------------------------

// The configuration with the services of one workspace in the given order, their sortOrder
// rewritten 0, 1, 2 ... Services of other workspaces keep their records.
function withOrder(config: AppConfig, ordered: readonly ServiceDefinition[]): AppConfig {
    const position = new Map(ordered.map((s, index) => [s.id, index]));
    let changed = false;
    const services = config.services.map((s) => {
        const at = position.get(s.id);
        if (at === undefined || s.sortOrder === at) return s;
        changed = true;
        return { ...s, sortOrder: at };
    });
    return changed ? { ...config, services } : config;
}

// The service that takes a removed one's place as the active service: the next one of its
// workspace in the list's order, else the one before it; undefined when it was the only one.
export function successorOf(config: AppConfig, id: string): ServiceDefinition | undefined {
    const service = config.services.find((s) => s.id === id);
    if (!service) return undefined;
    const list = servicesOf(config, service.workspaceId);
    const at = list.findIndex((s) => s.id === id);
    return list[at + 1] ?? list[at - 1];
}

// The configuration without the service; its workspace's order is rewritten without a gap.
export function withoutService(config: AppConfig, id: string): AppConfig {
    const service = config.services.find((s) => s.id === id);
    if (!service) return config;
    const rest = servicesOf(config, service.workspaceId).filter((s) => s.id !== id);
    const removed = { ...config, services: config.services.filter((s) => s.id !== id) };
    return withOrder(removed, rest);
}

// The service moved `by` places within its workspace's list (negative: up), clamped to the
// list's ends; the same object when nothing moves.
export function withServiceMoved(config: AppConfig, id: string, by: number): AppConfig {
    const service = config.services.find((s) => s.id === id);
    if (!service) return config;
    const list = servicesOf(config, service.workspaceId).slice();
    const from = list.findIndex((s) => s.id === id);
    const to = Math.max(0, Math.min(list.length - 1, from + by));
    if (to === from) return config;
    list.splice(from, 1);
    list.splice(to, 0, service);
    return withOrder(config, list);
}

// The service placed before `beforeId` in its workspace's list (dragging), or last when
// `beforeId` is undefined or names no service of that workspace.
export function withServicePlaced(config: AppConfig, id: string, beforeId: string | undefined): AppConfig {
    const service = config.services.find((s) => s.id === id);
    if (!service || beforeId === id) return config;
    const list = servicesOf(config, service.workspaceId).filter((s) => s.id !== id);
    const at = list.findIndex((s) => s.id === beforeId);
    list.splice(at < 0 ? list.length : at, 0, service);
    return withOrder(config, list);
}

// The service moved to another workspace, last there; the workspace it left closes its gap.
export function withServiceInWorkspace(config: AppConfig, id: string, workspaceId: string): AppConfig {
    const service = config.services.find((s) => s.id === id);
    if (!service || service.workspaceId === workspaceId) return config;
    if (!config.workspaces.some((w) => w.id === workspaceId)) return config;
    const target = servicesOf(config, workspaceId);
    const moved = { ...service, workspaceId, sortOrder: target.length };
    const left = servicesOf(config, service.workspaceId).filter((s) => s.id !== id);
    const next = { ...config, services: config.services.map((s) => (s.id === id ? moved : s)) };
    return withOrder(withOrder(next, left), [...target, moved]);
}

export function withWorkspaceName(config: AppConfig, id: string, name: string): AppConfig {
    const at = config.workspaces.findIndex((w) => w.id === id);
    if (at < 0 || config.workspaces[at].name === name) return config;
    const workspaces = config.workspaces.slice();
    workspaces[at] = { ...workspaces[at], name };
    return { ...config, workspaces };
}

// The workspace placed before `beforeId` in the tabs' order, or last.
export function withWorkspacePlaced(config: AppConfig, id: string, beforeId: string | undefined): AppConfig {
    const workspace = config.workspaces.find((w) => w.id === id);
    if (!workspace || beforeId === id) return config;
    const list = config.workspaces.filter((w) => w.id !== id);
    const at = list.findIndex((w) => w.id === beforeId);
    list.splice(at < 0 ? list.length : at, 0, workspace);
    if (list.every((w, i) => w === config.workspaces[i])) return config;
    return { ...config, workspaces: list };
}

// The configuration without the workspace. Its services, if any are left in the record, move
// last into `moveTo`, in their order. When it was the active workspace, `moveTo` (or the
// workspace next to it) becomes the active one.
export function withoutWorkspace(config: AppConfig, id: string, moveTo?: string): AppConfig {
    const at = config.workspaces.findIndex((w) => w.id === id);
    if (at < 0) return config;
    let next = config;
    if (moveTo !== undefined && moveTo !== id)
        for (const s of servicesOf(config, id)) next = withServiceInWorkspace(next, s.id, moveTo);
    const workspaces = next.workspaces.filter((w) => w.id !== id);
    const heir = moveTo ?? (workspaces[at] ?? workspaces[at - 1])?.id ?? "";
    const activeWorkspaceId = next.activeWorkspaceId === id ? heir : next.activeWorkspaceId;
    return { ...next, workspaces, activeWorkspaceId };
}
