// The records that cross the bridge, with the host's JSON keys, and the page's own state.

import type { LifecycleMap } from "./lifecycles";

export interface HibernationPolicy {
    suspendAfterSeconds: number;
    keepWarm: boolean;
}

export interface Workspace {
    id: string;
    name: string;
    color: string;
}

export interface ServiceDefinition {
    id: string;
    workspaceId: string;
    name: string;
    url: string;
    iconText: string;
    color: string;
    unreadCount: number;
    sortOrder: number;
    hibernation: HibernationPolicy;
}

export interface ResourceSettings {
    globalSuspendAfterSeconds: number;
    warmServiceLimit: number;
    destroyOnWorkspaceSwitch: boolean;
}

export interface CloudSyncSettings {
    enabled: boolean;
    endpoint: string | null;
    syncWorkspaceMetadataOnly: boolean;
}

export interface SecuritySettings {
    localSessionBoundary: string;
    sensitiveDataPolicy: string;
}

export interface AppSettings {
    launchServicesOnStart: boolean;
    backgroundMode: boolean;
    resource: ResourceSettings;
    cloudSync: CloudSyncSettings;
    security: SecuritySettings;
}

export interface AppConfig {
    version: number;
    activeWorkspaceId: string;
    activeServiceId: string;
    workspaces: Workspace[];
    services: ServiceDefinition[];
    settings: AppSettings;
}

export interface ServiceBounds {
    x: number;
    y: number;
    width: number;
    height: number;
}

export interface ServiceLaunch {
    id: string;
    name: string;
    url: string;
    bounds: ServiceBounds;
}

export interface ServiceRuntime {
    id: string;
    label: string;
    status: string;
    coldStart: boolean;
    dataDir: string;
    timestampMs: number;
}

export interface StorageLocations {
    configFile: string;
    webviewRoot: string;
    sessionPolicy: string;
}

export type Lifecycle = "cold" | "starting" | "active" | "warm" | "hibernating" | "error";

export interface ServiceLifecycle {
    lifecycle: Lifecycle;
    // Milliseconds since the Unix epoch of the last successful open or park; 0 = never.
    lastActiveAt: number;
    lastRuntime?: ServiceRuntime;
    // Present only while the lifecycle is "error".
    error?: string;
}

// Everything the page draws from. Each change replaces the object (and any record in it that
// changed), so that a view can tell what changed by identity alone.
export interface ShellState {
    config: AppConfig;
    lifecycles: LifecycleMap;
    storage: StorageLocations | null;
    errorText: string;
    loading: boolean;
    newServiceName: string;
    newServiceUrl: string;
    newWorkspaceName: string;
}

// The host's door, injected by the host into the main webview only.
export interface Bridge {
    invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
    var __corvane__: Bridge | undefined;
}
