import type { ShellController } from "./controller";
import { errorText } from "./controller";
import { activeService, activeWorkspace, visibleServices } from "./derived";
import type { AppConfig, ResourceSettings, ServiceDefinition, Workspace } from "./types";

// Everything the user changes in the configuration: adding services and workspaces,
// duplicating a service, the inspector's fields. Each edit changes the page's copy and sends
// it whole; the host validates what it stores and a refusal lands in the banner.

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

export async function addService(controller: ShellController): Promise<void> {
    controller.patch({ errorText: "" });
    const { newServiceName, newServiceUrl } = controller.state;

    let url: URL;
    try {
        url = new URL(newServiceUrl);
    } catch (failure) {
        controller.patch({ errorText: errorText(failure) });
        return;
    }
    if (url.protocol !== "https:" && url.protocol !== "http:") {
        controller.patch({ errorText: SCHEME_MESSAGE });
        return;
    }
    const config = controller.state.config;
    const workspace = activeWorkspace(config);
    if (!workspace) {
        controller.patch({ errorText: NO_WORKSPACE_MESSAGE });
        return;
    }
    const name = newServiceName.trim() || url.hostname.replace(/^www\./, "");
    const service: ServiceDefinition = {
        id: uniqueId(slugify(name), serviceIds(config)),
        workspaceId: workspace.id,
        name,
        url: url.href,
        iconText: firstCharacters(name, 2).toUpperCase(),
        color: paletteColor(config.services.length),
        unreadCount: 0,
        sortOrder: visibleServices(config).length,
        hibernation: { suspendAfterSeconds: config.settings.resource.globalSuspendAfterSeconds, keepWarm: false },
    };

    // Selecting the new service hides the old one from the open that follows, so it is named
    // to the open, which parks it as on every other open.
    const leaving = activeService(config)?.id;
    controller.updateConfig((c) => ({ ...c, services: [...c.services, service], activeServiceId: service.id }));
    controller.writeEntry(service.id, () => ({ lifecycle: "cold", lastActiveAt: 0 }));
    controller.patch({ newServiceName: "", newServiceUrl: "" });

    await controller.saveConfig();
    await controller.openService(service, leaving);
}

export function duplicateService(controller: ShellController): void {
    const config = controller.state.config;
    const source = activeService(config);
    if (!source) return;
    // n counts every service with the same address, so copies of copies keep counting up.
    const n = config.services.filter((s) => s.url === source.url).length + 1;
    const copy: ServiceDefinition = {
        ...source,
        id: uniqueId(`${source.id}-${n}`, serviceIds(config)),
        name: `${source.name} ${n}`,
        sortOrder: visibleServices(config).length,
        unreadCount: 0,
        hibernation: { ...source.hibernation },
    };
    controller.updateConfig((c) => ({ ...c, services: [...c.services, copy], activeServiceId: copy.id }));
    controller.writeEntry(copy.id, () => ({ lifecycle: "cold", lastActiveAt: 0 }));
    void controller.saveConfig();
}

export async function addWorkspace(controller: ShellController): Promise<void> {
    const name = controller.state.newWorkspaceName.trim();
    if (name === "") return;
    const config = controller.state.config;
    const workspace: Workspace = {
        id: uniqueId(slugify(name), config.workspaces.map((w) => w.id)),
        name,
        color: paletteColor(config.workspaces.length),
    };
    controller.updateConfig((c) => ({ ...c, workspaces: [...c.workspaces, workspace], activeWorkspaceId: workspace.id }));
    controller.patch({ newWorkspaceName: "" });
    await controller.saveConfig();
}

type ServiceChanges = Partial<Omit<ServiceDefinition, "id">>;

// `changes` may be a function of the service's current record, so that a field edit builds on
// what is stored now rather than on what was drawn.
export function updateService(
    controller: ShellController,
    id: string,
    changes: ServiceChanges | ((service: ServiceDefinition) => ServiceChanges),
): void {
    let found = false;
    controller.updateConfig((config) => ({
        ...config,
        services: config.services.map((s) => {
            if (s.id !== id || found) return s;
            found = true;
            return { ...s, ...(typeof changes === "function" ? changes(s) : changes) };
        }),
    }));
    if (!found) return;
    void controller.saveConfig();
    // The badge after an edit is best effort: a refusal changes nothing on the page.
    controller.updateBadge().catch(() => {});
}

export function setUnreadCount(controller: ShellController, id: string, text: string): void {
    updateService(controller, id, { unreadCount: numberValue(text) });
}

export function setIdleSeconds(controller: ShellController, id: string, text: string): void {
    const seconds = numberValue(text);
    updateService(controller, id, (s) => ({ hibernation: { ...s.hibernation, suspendAfterSeconds: seconds } }));
}

export function setKeepWarm(controller: ShellController, id: string, keepWarm: boolean): void {
    updateService(controller, id, (s) => ({ hibernation: { ...s.hibernation, keepWarm } }));
}

function updateResource(controller: ShellController, changes: Partial<ResourceSettings>): void {
    controller.updateConfig((c) => ({
        ...c,
        settings: { ...c.settings, resource: { ...c.settings.resource, ...changes } },
    }));
}

export function setGlobalIdle(controller: ShellController, text: string): void {
    updateResource(controller, { globalSuspendAfterSeconds: numberValue(text) });
    void controller.saveConfig();
}

export function setWarmLimit(controller: ShellController, text: string): void {
    updateResource(controller, { warmServiceLimit: numberValue(text) });
    controller.enforceWarmLimit();
    void controller.saveConfig();
}

export function setColdWorkspaceSwitch(controller: ShellController, enabled: boolean): void {
    updateResource(controller, { destroyOnWorkspaceSwitch: enabled });
    void controller.saveConfig();
}
