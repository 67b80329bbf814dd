import type { CatalogueEntry } from "../catalogue";
import {
    checkedUrl,
    duplicateOf,
    newService,
    newWorkspace,
    numberValue,
    type ServiceChanges,
    successorOf,
    withoutService,
    withoutWorkspace,
    withResource,
    withServiceChanges,
    withServiceInWorkspace,
    withServiceMoved,
    withServicePlaced,
    withWorkspaceName,
    withWorkspacePlaced,
} from "../editing";
import { errorText } from "../host";
import type { ConfigFileChanged } from "../host_api";
import { t } from "../i18n";
import { activeService, serviceById } from "../selectors";
import type { AppConfig, ResourceSettings, ServiceDefinition, WorkspaceRemoval } from "../types";
import type { Attention } from "./attention";
import type { HostCalls } from "./host_calls";
import type { Lifecycle } from "./lifecycle";
import { type Persistence, unsavedNotice } from "./persistence";
import type { ShellStore } from "./store";

// What the user changes in the configuration: adding, duplicating, editing, reordering, moving
// and removing services and workspaces (removals after a confirmation), the resource settings,
// and importing and exporting the whole configuration; also a workspaces.json that someone
// else changed. Each change builds the new configuration with the pure edits of editing.ts,
// applies it through the store and saves it. Owns `confirmation`.

// What a form's submit did: whether the page took the entry (the form then empties), and the
// work that the entry started (saving, opening).
export interface Submission {
    accepted: boolean;
    done: Promise<void>;
}

const REFUSED: Submission = { accepted: false, done: Promise.resolve() };

export const lastServiceMessage = () => t("edit.lastService");
export const lastWorkspaceMessage = () => t("edit.lastWorkspace");

export interface Configuration {
    // workspaces.json changed on disk, not through the hub (the host's event).
    fileChanged(event: ConfigFileChanged): void;
    actions: ConfigurationActions;
}

export interface ConfigurationActions {
    // Adds the service that the sidebar's form describes and opens it. Refused (with the
    // reason in the banner) when the address is no http or https URL or there is no workspace.
    //
    // A service added from the catalogue (its address as the catalogue has it) is selected but
    // not opened: a catalogue address is a public site the user may only want ready for later,
    // and opening it is one click on its launch panel.
    addService(name: string, url: string, picked?: CatalogueEntry): Submission;
    // Copies the active service and selects the copy without opening it.
    duplicateService(): void;
    // Adds a workspace and makes it the active one; nothing is opened. A name of white space
    // only is refused without a word.
    addWorkspace(name: string): Submission;
    setUnreadCount(id: string, text: string): void;
    setIdleSeconds(id: string, text: string): void;
    setKeepWarm(id: string, keepWarm: boolean): void;
    setGlobalIdle(text: string): void;
    setWarmLimit(text: string): void;
    setColdWorkspaceSwitch(enabled: boolean): void;
    setServiceName(id: string, name: string): void;
    setIconText(id: string, iconText: string): void;
    setServiceColor(id: string, color: string): void;
    // A new address is checked as on add; a refused one leaves the stored address as it was
    // and says why. A live service loads the new address: the webview is made anew on it (its
    // data directory, and so its login state, stays).
    setServiceUrl(id: string, text: string): Promise<void>;
    // Alt+Up / Alt+Down on a sidebar entry.
    moveServiceBy(id: string, by: number): void;
    // A dragged entry dropped before another (or at the end, without one).
    placeService(id: string, beforeId: string | undefined): void;
    moveServiceToWorkspace(id: string, workspaceId: string): void;
    renameWorkspace(id: string, name: string): void;
    placeWorkspace(id: string, beforeId: string | undefined): void;
    // Asks before removing a service: its login data goes with it.
    askRemoveService(id: string): void;
    // An empty workspace goes at once; one with services only after the user chose what
    // happens to them.
    askRemoveWorkspace(id: string): void;
    // The user's answer to the open confirmation. A workspace removal needs to know what
    // happens to its services; the other questions need no more than yes. Answers whether the
    // change went through (a removal can be refused, or stop at data that cannot be deleted).
    confirm(how?: WorkspaceRemoval): Promise<boolean>;
    cancelConfirmation(): void;
    // The host asks the user for a file and writes the configuration there (never any login
    // data). Answers the path written, or null when the user cancelled or it failed.
    exportConfig(): Promise<string | null>;
    // The host asks the user for a file and reads it strictly; a file that does not read or
    // validate shows the reader's message and changes nothing. A good one is shown to the
    // user for confirmation before it replaces anything.
    importConfig(): Promise<void>;
}

export function createConfiguration(
    store: ShellStore,
    host: HostCalls,
    persistence: Persistence,
    lifecycle: Lifecycle,
    attention: Attention,
): Configuration {
    const write = store.writer("confirmation");
    const saveConfig = persistence.saveConfig;

    // ----- adding -------------------------------------------------------------------------

    function addService(name: string, url: string, picked?: CatalogueEntry): Submission {
        store.clearError();
        const config = store.state.config;
        const built = newService(config, name, url, picked);
        if (!built.ok) {
            store.showError(built.message);
            return REFUSED;
        }
        const service = built.value;
        // Selecting the new service hides the old one from the open that follows, so it is named
        // to the open, which parks it as on every other open.
        const leaving = activeService(config)?.id;
        store.updateConfig((c) => ({ ...c, services: [...c.services, service], activeServiceId: service.id }));
        store.writeEntry(service.id, () => ({ lifecycle: "cold", lastActiveAt: 0 }));
        if (picked !== undefined && picked.url === service.url) {
            const done = (async () => {
                if (leaving !== undefined) {
                    const left = serviceById(store.state.config, leaving);
                    if (left) await lifecycle.parkService(left);
                }
                await saveConfig();
            })();
            return { accepted: true, done };
        }
        return { accepted: true, done: saveAndOpen(service, leaving) };
    }

    async function saveAndOpen(service: ServiceDefinition, leaving: string | undefined): Promise<void> {
        await saveConfig();
        await lifecycle.openService(service, leaving);
    }

    // ----- edits --------------------------------------------------------------------------

    // An edit of one service: saved, and the badge follows (best effort: a refusal changes
    // nothing on the page). An edit of an unknown id changes and sends nothing.
    function updateService(id: string, changes: ServiceChanges | ((service: ServiceDefinition) => ServiceChanges)): void {
        savedServiceEdit(() => store.updateConfig((config) => withServiceChanges(config, id, changes)));
    }

    function savedServiceEdit(edit: () => void): void {
        const before = store.state.config;
        edit();
        if (store.state.config === before) return;
        void saveConfig();
        persistence.updateBadge().catch(() => {});
    }

    function updateResource(changes: Partial<ResourceSettings>): void {
        store.updateConfig((config) => withResource(config, changes));
    }

    // Applies an edit of the configuration and saves it; an edit that changes nothing sends
    // nothing.
    function applyEdit(change: (config: AppConfig) => AppConfig): void {
        const before = store.state.config;
        store.updateConfig(change);
        if (store.state.config !== before) void saveConfig();
    }

    async function setServiceUrl(id: string, text: string): Promise<void> {
        const checked = checkedUrl(text.trim());
        if (!checked.ok) {
            store.showError(checked.message);
            return;
        }
        const before = serviceById(store.state.config, id);
        if (!before || before.url === checked.value.href) return;
        updateService(id, { url: checked.value.href });
        const current = store.state.lifecycles.get(id)?.lifecycle ?? "cold";
        if (current === "cold") return;
        const wasActive = current === "active" || current === "starting";
        await lifecycle.hibernateService(id);
        const service = serviceById(store.state.config, id);
        if (wasActive && service && activeService(store.state.config)?.id === id) await lifecycle.openService(service);
    }

    // ----- removal ------------------------------------------------------------------------

    // Removes a service for good. Its data goes first: a folder that cannot be deleted leaves
    // the service in the configuration as it was (with the reason in the banner), so nothing is
    // ever half removed and the user can try again; only then is the configuration saved
    // without it. When it was the active service, the next one of its workspace opens.
    // Answers whether the service is gone.
    async function removeService(id: string): Promise<boolean> {
        const config = store.state.config;
        if (!serviceById(config, id)) return false;
        const blocked = persistence.saveBlockedReason;
        if (blocked !== null) {
            // The configuration shown is the built-in profile, not what is stored: its ids may
            // name services whose data the user still has.
            store.showError(unsavedNotice(blocked));
            return false;
        }
        if (config.services.length <= 1) {
            store.showError(lastServiceMessage());
            return false;
        }
        if (!(await deleteServiceData(id))) return false;

        const wasActive = activeService(store.state.config)?.id === id;
        const heir = wasActive ? successorOf(store.state.config, id) : undefined;
        store.updateConfig((c) => {
            const without = withoutService(c, id);
            return c.activeServiceId === id ? { ...without, activeServiceId: heir?.id ?? "" } : without;
        });
        if (heir) await lifecycle.openService(serviceById(store.state.config, heir.id) ?? heir);
        else await saveConfig();
        return true;
    }

    // Closes the service's webview and deletes its data; answers whether that went through.
    async function deleteServiceData(id: string): Promise<boolean> {
        lifecycle.cancelIdleHibernation(id);
        try {
            await host.call("remove_service_data", { id }, () => null);
        } catch (failure) {
            store.showError(errorText(failure));
            return false;
        }
        store.writeEntry(id, (old) => ({ lifecycle: "cold", lastActiveAt: old?.lastActiveAt ?? 0 }));
        attention.forget(id);
        return true;
    }

    // Removes a workspace, moving its services into another one or removing them with their
    // data. Services are removed one by one, each wholly: when a deletion fails, the services
    // already removed stay removed, the rest and the workspace stay, and the banner says why.
    async function removeWorkspace(id: string, how: WorkspaceRemoval): Promise<boolean> {
        const config = store.state.config;
        if (!config.workspaces.some((w) => w.id === id)) return false;
        if (config.workspaces.length <= 1) {
            store.showError(lastWorkspaceMessage());
            return false;
        }
        if ("moveTo" in how) {
            if (how.moveTo === id || !config.workspaces.some((w) => w.id === how.moveTo)) return false;
            applyEdit((c) => withoutWorkspace(c, id, how.moveTo));
            return true;
        }
        const doomed = config.services.filter((s) => s.workspaceId === id).map((s) => s.id);
        const blocked = persistence.saveBlockedReason;
        if (doomed.length > 0 && blocked !== null) {
            store.showError(unsavedNotice(blocked));
            return false;
        }
        if (doomed.length >= config.services.length) {
            store.showError(lastServiceMessage());
            return false;
        }
        const removed = new Set<string>();
        for (const serviceId of doomed) {
            if (!(await deleteServiceData(serviceId))) break;
            removed.add(serviceId);
        }
        const complete = removed.size === doomed.length;
        store.updateConfig((c) => {
            let next = c;
            for (const serviceId of removed) next = withoutService(next, serviceId);
            if (removed.has(c.activeServiceId)) next = { ...next, activeServiceId: "" };
            return complete ? withoutWorkspace(next, id) : next;
        });
        if (removed.size > 0 || complete) await saveConfig();
        return complete;
    }

    // ----- a whole configuration from elsewhere -------------------------------------------

    // Replaces the configuration by an imported one. Services that are not in it are
    // hibernated; their data folders stay until the user removes them (adding a service with
    // the same id finds them again).
    async function applyImport(config: AppConfig): Promise<void> {
        const kept = new Set(config.services.map((s) => s.id));
        const gone = store.state.config.services.filter((s) => !kept.has(s.id)).map((s) => s.id);
        const live = gone.filter((id) => (store.state.lifecycles.get(id)?.lifecycle ?? "cold") !== "cold");
        await Promise.all(live.map((id) => lifecycle.hibernateService(id)));
        for (const id of gone) lifecycle.cancelIdleHibernation(id);
        store.updateConfig(() => config);
        store.clearError();
        store.ensureLifecycles();
        await saveConfig();
        persistence.updateBadge().catch(() => {});
    }

    // A valid file becomes the page's configuration: services it no longer holds are
    // hibernated, and the service in front stays in front when it still exists. A file that
    // cannot be loaded is reported, and the page saves nothing until a valid one arrives or the
    // user keeps the hub's version.
    function fileChanged({ config, error }: ConfigFileChanged): void {
        if (config === null) {
            persistence.fileUnreadable(error);
            return;
        }
        const before = store.state.config;
        const kept = serviceById(config, before.activeServiceId);
        const next = kept ? { ...config, activeServiceId: kept.id, activeWorkspaceId: kept.workspaceId } : config;
        store.updateConfig(() => next);
        persistence.fileReadable();
        for (const service of before.services) {
            if (serviceById(next, service.id)) continue;
            const current = store.state.lifecycles.get(service.id)?.lifecycle;
            if (current !== undefined && current !== "cold") void lifecycle.hibernateService(service.id);
            else lifecycle.cancelIdleHibernation(service.id);
        }
        store.ensureLifecycles();
        persistence.updateBadge().catch(() => {});
    }

    return {
        fileChanged,
        actions: {
            addService,
            duplicateService() {
                const copy = duplicateOf(store.state.config);
                if (!copy) return;
                store.updateConfig((c) => ({ ...c, services: [...c.services, copy], activeServiceId: copy.id }));
                store.writeEntry(copy.id, () => ({ lifecycle: "cold", lastActiveAt: 0 }));
                void saveConfig();
            },
            addWorkspace(name) {
                const workspace = newWorkspace(store.state.config, name);
                if (!workspace) return REFUSED;
                store.updateConfig((c) => ({
                    ...c,
                    workspaces: [...c.workspaces, workspace],
                    activeWorkspaceId: workspace.id,
                }));
                return { accepted: true, done: saveConfig() };
            },
            setUnreadCount(id, text) {
                savedServiceEdit(() => store.setUnreadCount(id, numberValue(text)));
            },
            setIdleSeconds(id, text) {
                const seconds = numberValue(text);
                updateService(id, (s) => ({ hibernation: { ...s.hibernation, suspendAfterSeconds: seconds } }));
            },
            setKeepWarm(id, keepWarm) {
                updateService(id, (s) => ({ hibernation: { ...s.hibernation, keepWarm } }));
            },
            setGlobalIdle(text) {
                updateResource({ globalSuspendAfterSeconds: numberValue(text) });
                void saveConfig();
            },
            setWarmLimit(text) {
                updateResource({ warmServiceLimit: numberValue(text) });
                lifecycle.enforceWarmLimit();
                void saveConfig();
            },
            setColdWorkspaceSwitch(enabled) {
                updateResource({ destroyOnWorkspaceSwitch: enabled });
                void saveConfig();
            },
            setServiceName(id, name) {
                updateService(id, { name });
            },
            setIconText(id, iconText) {
                updateService(id, { iconText });
            },
            setServiceColor(id, color) {
                updateService(id, { color });
            },
            setServiceUrl,
            moveServiceBy(id, by) {
                applyEdit((config) => withServiceMoved(config, id, by));
            },
            placeService(id, beforeId) {
                applyEdit((config) => withServicePlaced(config, id, beforeId));
            },
            moveServiceToWorkspace(id, workspaceId) {
                applyEdit((config) => withServiceInWorkspace(config, id, workspaceId));
            },
            renameWorkspace(id, name) {
                applyEdit((config) => withWorkspaceName(config, id, name));
            },
            placeWorkspace(id, beforeId) {
                applyEdit((config) => withWorkspacePlaced(config, id, beforeId));
            },
            askRemoveService(id) {
                const service = serviceById(store.state.config, id);
                if (!service) return;
                if (store.state.config.services.length <= 1) {
                    store.showError(lastServiceMessage());
                    return;
                }
                write({ confirmation: { kind: "remove-service", id, name: service.name } });
            },
            askRemoveWorkspace(id) {
                const config = store.state.config;
                const workspace = config.workspaces.find((w) => w.id === id);
                if (!workspace) return;
                if (config.workspaces.length <= 1) {
                    store.showError(lastWorkspaceMessage());
                    return;
                }
                const serviceCount = config.services.filter((s) => s.workspaceId === id).length;
                if (serviceCount === 0) {
                    void removeWorkspace(id, { removeServices: true });
                    return;
                }
                write({ confirmation: { kind: "remove-workspace", id, name: workspace.name, serviceCount } });
            },
            async confirm(how) {
                const question = store.state.confirmation;
                if (!question) return false;
                write({ confirmation: null });
                if (question.kind === "remove-service") return await removeService(question.id);
                if (question.kind === "remove-workspace") return await removeWorkspace(question.id, how ?? { removeServices: true });
                await applyImport(question.config);
                return true;
            },
            cancelConfirmation() {
                write({ confirmation: null });
            },
            async exportConfig() {
                try {
                    return await host.call("export_config", { config: store.state.config }, () => null);
                } catch (failure) {
                    store.showError(errorText(failure));
                    return null;
                }
            },
            async importConfig() {
                let imported: AppConfig | null;
                try {
                    imported = await host.call("import_config", {}, () => null);
                } catch (failure) {
                    store.showError(errorText(failure));
                    return;
                }
                if (imported) write({ confirmation: { kind: "import", config: imported } });
            },
        },
    };
}
