import { activeService, activeWorkspace, visibleServices } from "./derived";
import { errorText } from "./host";
import type { AppConfig, ResourceSettings, ServiceDefinition, Workspace } from "./types";

// The records that the user's edits build: new services and workspaces, copies, changed
// fields. Each function reads a configuration and answers a new value without changing the
// old one; the controller decides when to apply it and sends the result to the host, which
// validates what it stores.

export const PALETTE = ["#2f6fed", "#168b64", "#b55a30", "#7357d8", "#c24168", "#0f766e"] as const;

export const SCHEME_MESSAGE = "Service URL must use http or https";
export const NO_WORKSPACE_MESSAGE = "Add a workspace before adding a service";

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

// The service that the sidebar's form describes, added to the active workspace.
export function newService(config: AppConfig, nameText: string, urlText: string): Built<ServiceDefinition> {
    let url: URL;
    try {
        url = new URL(urlText);
    } catch (failure) {
        return { ok: false, message: errorText(failure) };
    }
    if (url.protocol !== "https:" && url.protocol !== "http:") return { ok: false, message: SCHEME_MESSAGE };
    const workspace = activeWorkspace(config);
    if (!workspace) return { ok: false, message: NO_WORKSPACE_MESSAGE };
    const name = nameText.trim() || url.hostname.replace(/^www\./, "");
    return {
        ok: true,
        value: {
            id: uniqueId(slugify(name), serviceIds(config)),
            workspaceId: workspace.id,
            name,
            url: url.href,
            iconText: firstCharacters(name, 2).toUpperCase(),
            color: paletteColor(config.services.length),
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
