import { errorText } from "../host";
import { t } from "../i18n";
import { emptyPreferences } from "../preferences";
import { builtInProfile } from "../profile";
import { unreadTotal } from "../selectors";
import type { AppConfig, Preferences, StorageLocations } from "../types";
import type { HostCalls } from "./host_calls";
import type { ShellStore } from "./store";

// What the page keeps on disk through the host: the configuration (saved whole after each
// change), the launcher badge, the preferences beside the configuration, and the banner about a
// workspaces.json that someone else changed and the hub cannot read. Owns `preferences` and
// `fileConflict`.

// After a failed start-up the page runs on its built-in profile. Saving that profile would
// replace whatever the user has stored (the file may be fine and only a later step failed), so
// saves stay off for the rest of the session and the banner says so.
export function unsavedNotice(reason: string): string {
    return t("notice.unsaved", { reason });
}

export interface Persistence {
    loadConfig(): Promise<AppConfig>;
    loadStorage(): Promise<StorageLocations | null>;
    saveConfig(): Promise<void>;
    // Fails when the host refuses; start-up counts that as a failure, edits ignore it.
    updateBadge(): Promise<void>;
    // Stops every later save (a failed start-up, for `reason`).
    blockSaves(reason: string): void;
    // Why saves are off, or null. Shown in the banner by what refuses to go on without them.
    readonly saveBlockedReason: string | null;
    loadPreferences(): Promise<void>;
    // Changes the preferences and saves them; answers whether they were saved.
    updatePreferences(change: (preferences: Preferences) => Preferences): Promise<boolean>;
    // A change of the preferences that the host has saved itself (do-not-disturb from the tray).
    savedByHost(change: (preferences: Preferences) => Preferences): void;
    // workspaces.json holds a file that cannot be loaded (the reader's message), or again one
    // that can.
    fileUnreadable(message: string): void;
    fileReadable(): void;
    actions: PersistenceActions;
}

export interface PersistenceActions {
    // The banner's "Keep the hub's version": the page's configuration replaces the file that
    // someone else changed.
    keepHubVersion(): Promise<void>;
}

export function createPersistence(store: ShellStore, host: HostCalls): Persistence {
    const write = store.writer("preferences", "fileConflict");
    let saveBlockedReason: string | null = null;
    let preferencesBlockedReason: string | null = null;

    async function saveConfig(): Promise<void> {
        if (saveBlockedReason !== null) {
            store.showError(unsavedNotice(saveBlockedReason));
            return;
        }
        // Someone else's file that the hub cannot read stays as it is; the banner says so.
        if (store.state.fileConflict !== null) return;
        try {
            await host.call("save_config", { config: store.state.config }, () => null);
        } catch (failure) {
            store.showError(errorText(failure));
        }
    }

    // Changes the preferences and saves them; the host answers them as saved (entries of
    // services that no longer exist dropped).
    async function updatePreferences(change: (preferences: Preferences) => Preferences): Promise<boolean> {
        const next = change(store.state.preferences);
        write({ preferences: next });
        if (preferencesBlockedReason !== null) {
            store.showError(preferencesBlockedReason);
            return false;
        }
        try {
            const saved = await host.call("save_preferences", { preferences: next }, () => next);
            if (store.state.preferences === next) write({ preferences: saved });
            return true;
        } catch (failure) {
            store.showError(errorText(failure));
            return false;
        }
    }

    return {
        loadConfig: () => host.call("load_config", {}, builtInProfile),
        loadStorage: async () => (await host.call("storage_locations", {}, () => null)) ?? null,
        saveConfig,
        async updateBadge() {
            await host.call("set_app_badge", { count: unreadTotal(store.state.config) }, () => null);
        },
        blockSaves(reason) {
            saveBlockedReason = reason;
        },
        get saveBlockedReason() {
            return saveBlockedReason;
        },
        // A preferences file that cannot be read is reported and left alone: the page then keeps
        // its choices for this session only, and the host refuses to replace the file anyway.
        async loadPreferences() {
            try {
                const preferences = await host.call("load_preferences", {}, emptyPreferences);
                write({ preferences });
                preferencesBlockedReason = null;
            } catch (failure) {
                const reason = errorText(failure);
                preferencesBlockedReason = reason;
                store.showError(reason);
            }
        },
        updatePreferences,
        savedByHost(change) {
            write({ preferences: change(store.state.preferences) });
        },
        fileUnreadable(message) {
            write({ fileConflict: message });
        },
        fileReadable() {
            write({ fileConflict: null });
        },
        actions: {
            async keepHubVersion() {
                if (store.state.fileConflict === null) return;
                write({ fileConflict: null });
                await saveConfig();
            },
        },
    };
}
