// The records that cross the bridge come from the host's declarations; the rest is the page's
// own state.

import type { LifecycleMap } from "./lifecycles";
import type {
    AppConfig,
    PermissionRequest,
    Preferences,
    ServiceActivity,
    ServiceProcessEnded,
    StorageLocations,
} from "./host_api";

export type {
    AppConfig,
    AppSettings,
    CloudSyncSettings,
    HibernationPolicy,
    PermissionDecision,
    Preferences,
    ResourceSettings,
    SecuritySettings,
    ServiceBounds,
    ServiceDefinition,
    ServiceDownload,
    ServiceActivity,
    ServiceProcessEnded,
    ServiceLaunch,
    ServicePreferences,
    ServiceRuntime,
    StorageLocations,
    Workspace,
} from "./host_api";
export type { Lifecycle, RuntimeSnapshot, ServiceLifecycle } from "./lifecycles";

// Why a service shows activity without a number: its title says so, or it sent a notification
// while its count was zero (cleared when the user opens it).
export type ActivitySource = "title" | "notification";

// "host" while the page runs inside the program, "preview" when it runs without the bridge (in
// an ordinary browser, for layout work): the view then shows the active service itself.
export type Mode = "host" | "preview";

// Everything the page draws from. Each change replaces the object (and any record in it that
// changed), so that a view can tell what changed by identity alone. The texts typed into the
// forms are not here: they belong to the forms until submitted.
export interface ShellState {
    mode: Mode;
    config: AppConfig;
    lifecycles: LifecycleMap;
    storage: StorageLocations | null;
    errorText: string;
    loading: boolean;
    // The latest page title of each service, as the host reported it (capped, shown as text).
    titles: ReadonlyMap<string, string>;
    // Why a service's page is gone, by service id: shown in its pane until it is opened again.
    stops: ReadonlyMap<string, ServiceStop>;
    // The downloads of this session, newest first.
    downloads: readonly DownloadEntry[];
    // A short notice that is no error (the page came back after its own process ended).
    notice: string;
    // What the hub keeps beside the configuration (preferences.json): permission decisions,
    // mute, zoom, user agent and memory cap per service, and do-not-disturb.
    preferences: Preferences;
    // The scheme the hub is drawn in, as the host says: the desktop's or the user's choice.
    colorScheme: "light" | "dark";
    // The question the page is asking before a change that cannot be undone; null when none.
    confirmation: Confirmation | null;
    // The find bar over the active service's page, when it is open.
    find: FindBar | null;
    // Services that show activity without a number, and why (see attention.ts).
    activity: ReadonlyMap<string, ActivitySource>;
    // Permission requests of service pages waiting for the user, oldest first.
    prompts: readonly PermissionRequest[];
    // The reader's message while workspaces.json holds a file that someone else changed and that
    // cannot be loaded: the page then saves nothing until the file is valid again or the user
    // keeps the hub's version. Null otherwise.
    fileConflict: string | null;
    // Whether the hub starts when the user logs in, as the desktop's autostart folder says; null
    // while unknown (before start-up reads it, in preview, or when the host cannot tell).
    startAtLogin: boolean | null;
    // Why a service's stored proxy is not used (it is no proxy), by service id.
    proxyProblems: ReadonlyMap<string, string>;
    // What is known of each service's page for deciding whether it may be hibernated (see
    // protection.ts), by service id.
    protection: ReadonlyMap<string, ProtectionFacts>;
    // The sleeping service woken out of sight to read its count, while that goes on.
    waking: string | null;
    // The question before text the user typed is dropped (the toolbar's Hibernate, Cold All).
    discardQuestion: DiscardQuestion | null;
}

// What the page has learnt of one service's page, by service id (ShellState.protection).
export interface ProtectionFacts {
    activity?: ServiceActivity;
    // The page asked to stay the last time the hub asked it to close.
    keptByPage: boolean;
    // Memory pressure hibernated it, and it was not opened since.
    memoryHibernated: boolean;
}

// Hibernating these services would drop text typed into them. `all`: the question comes from
// Cold All, whose other services go either way.
export interface DiscardQuestion {
    ids: string[];
    names: string[];
    all: boolean;
}

// A search in one service's page: the text searched for, and how often it occurs there (null
// until the host has counted). `focusRequest` grows each time the bar is asked for the keyboard.
export interface FindBar {
    serviceId: string;
    text: string;
    matches: number | null;
    focusRequest: number;
}

// What a confirmation dialog asks about. Each names what it would change, so that the dialog
// can say it in words.
export type Confirmation =
    | { kind: "remove-service"; id: string; name: string }
    | { kind: "remove-workspace"; id: string; name: string; serviceCount: number }
    | { kind: "import"; config: AppConfig };

// How the services of a removed workspace are dealt with.
export type WorkspaceRemoval = { moveTo: string } | { removeServices: true };

// A service whose page died: "crashed" or "killed" (lifecycle "error", with a Reload), or
// "memory-limit" (stopped at its cap, lifecycle "cold"; opening starts it afresh).
export interface ServiceStop {
    reason: ServiceProcessEnded["reason"];
    memoryLimitMiB: number;
}

export type DownloadState = "running" | "finished" | "failed";

// One download as the page shows it. The file name and the reason came from a remote page
// (capped by the host and here) and are only ever drawn as text.
export interface DownloadEntry {
    download: number;
    serviceId: string;
    fileName: string;
    state: DownloadState;
    received: number;
    total: number; // 0 while unknown
    reason: string;
    // When it ended, in the order of the session's endings (0 while it runs).
    ended: number;
}
