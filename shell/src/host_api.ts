// Generated from the host's bridge table by corvane-host-api-ts; do not edit.

export interface Workspace {
    id: string;
    name: string;
    color: string;
}

export interface HibernationPolicy {
    suspendAfterSeconds: number;
    keepWarm: boolean;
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
    status: "active-cold" | "active-warm" | "warm-hidden" | "active-resized" | "cold" | "warm-kept";
    coldStart: boolean;
    dataDir: string;
    timestampMs: number;
}

export interface SessionState {
    locked: boolean;
    onBattery: boolean;
    batteryPercent: number;
}

export interface StorageLocations {
    configFile: string;
    webviewRoot: string;
    sessionPolicy: string;
}

export interface PermissionDecision {
    kind: "notifications" | "media" | "screen" | "geolocation";
    decision: "allow" | "block";
}

export interface ServicePreferences {
    id: string;
    permissions: PermissionDecision[];
    muted: boolean;
    zoom: number;
    userAgent: string;
    memoryLimitMiB: number;
    listenInBackground: boolean;
    countSeenAtMs: number;
    proxy: string;
}

export interface Preferences {
    version: number;
    doNotDisturb: boolean;
    inspectorHidden: boolean;
    keepNotifyingServicesRunning: boolean;
    wakeIntervalSeconds: number;
    colorScheme: "system" | "light" | "dark";
    services: ServicePreferences[];
}

export interface ColorSchemeChanged {
    scheme: "light" | "dark";
}

export interface LiveServices {
    ids: string[];
    shellRestarts: number;
}

export interface ServiceTitleChanged {
    id: string;
    title: string;
}

export interface ServiceShortcut {
    id: string;
    key: string;
    ctrl: boolean;
    alt: boolean;
    shift: boolean;
}

export interface ServiceFindResult {
    id: string;
    text: string;
    matches: number;
}

export interface ServiceProcessEnded {
    id: string;
    reason: "crashed" | "killed" | "memory-limit";
    memoryLimitMiB: number;
}

export interface ServiceDownload {
    id: string;
    download: number;
    state: "started" | "progress" | "finished" | "failed";
    fileName: string;
    received: number;
    total: number;
    reason: string;
}

export interface PermissionRequest {
    id: string;
    requestId: number;
    kind: "notifications" | "media" | "screen" | "geolocation";
}

export interface ServiceNotified {
    id: string;
}

export interface ServiceNotificationClicked {
    id: string;
}

export interface DoNotDisturbChanged {
    doNotDisturb: boolean;
}

export interface ConfigFileChanged {
    config: AppConfig | null;
    error: string;
}

export interface ServiceActivity {
    id: string;
    unsavedInput: boolean;
    camera: boolean;
    microphone: boolean;
    screen: boolean;
    playingAudio: boolean;
}

export interface MemoryPressureWarning {
    level: string;
}

export interface HostCommands {
    load_config: { args: Record<string, never>; result: AppConfig };
    save_config: { args: { config: AppConfig }; result: null };
    show_service: { args: { launch: ServiceLaunch }; result: ServiceRuntime };
    park_service: { args: { id: string }; result: ServiceRuntime };
    resize_service: { args: { id: string; bounds: ServiceBounds }; result: ServiceRuntime };
    hibernate_service: { args: { id: string }; result: ServiceRuntime };
    hibernate_all_services: { args: Record<string, never>; result: null };
    try_hibernate_service: { args: { id: string }; result: ServiceRuntime };
    start_service_hidden: { args: { launch: ServiceLaunch }; result: ServiceRuntime };
    session_state: { args: Record<string, never>; result: SessionState };
    storage_locations: { args: Record<string, never>; result: StorageLocations };
    remove_service_data: { args: { id: string }; result: null };
    export_config: { args: { config: AppConfig }; result: string | null };
    import_config: { args: Record<string, never>; result: AppConfig | null };
    set_app_badge: { args: { count: number }; result: null };
    load_preferences: { args: Record<string, never>; result: Preferences };
    save_preferences: { args: { preferences: Preferences }; result: Preferences };
    color_scheme: { args: Record<string, never>; result: ColorSchemeChanged };
    navigate_service: { args: { id: string; to: "reload" | "back" | "forward" }; result: null };
    find_in_service: { args: { id: string; text: string; backwards: boolean }; result: null };
    focus_service: { args: { id: string }; result: null };
    focus_shell_page: { args: Record<string, never>; result: null };
    show_shell: { args: Record<string, never>; result: null };
    hide_shell: { args: Record<string, never>; result: null };
    live_services: { args: Record<string, never>; result: LiveServices };
    open_download: { args: { download: number }; result: null };
    show_download: { args: { download: number }; result: null };
    answer_permission: { args: { id: string; requestId: number; allow: boolean }; result: null };
    check_proxy: { args: { id: string; proxy: string }; result: string };
    start_at_login: { args: Record<string, never>; result: boolean };
    set_start_at_login: { args: { enabled: boolean }; result: boolean };
    "notification:is-permission-granted": { args: Record<string, never>; result: boolean };
}

export interface HostEvents {
    "service-title-changed": ServiceTitleChanged;
    "service-shortcut": ServiceShortcut;
    "service-find-result": ServiceFindResult;
    "service-process-ended": ServiceProcessEnded;
    "service-download": ServiceDownload;
    "permission-requested": PermissionRequest;
    "service-notified": ServiceNotified;
    "service-notification-clicked": ServiceNotificationClicked;
    "do-not-disturb-changed": DoNotDisturbChanged;
    "config-file-changed": ConfigFileChanged;
    "service-activity": ServiceActivity;
    "memory-pressure": MemoryPressureWarning;
    "color-scheme-changed": ColorSchemeChanged;
}

export const fieldChoices = {
    ServiceRuntime: {
        status: ["active-cold", "active-warm", "warm-hidden", "active-resized", "cold", "warm-kept"],
    },
    Preferences: {
        colorScheme: ["system", "light", "dark"],
    },
    PermissionDecision: {
        kind: ["notifications", "media", "screen", "geolocation"],
        decision: ["allow", "block"],
    },
    ColorSchemeChanged: {
        scheme: ["light", "dark"],
    },
    NavigateArgs: {
        to: ["reload", "back", "forward"],
    },
    ServiceProcessEnded: {
        reason: ["crashed", "killed", "memory-limit"],
    },
    ServiceDownload: {
        state: ["started", "progress", "finished", "failed"],
    },
    PermissionRequest: {
        kind: ["notifications", "media", "screen", "geolocation"],
    },
} as const;

export type CommandName = keyof HostCommands;
export type EventName = keyof HostEvents;
