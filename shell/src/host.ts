import type {
    ColorSchemeChanged,
    MemoryPressureWarning,
    ServiceActivity,
    AppConfig,
    LiveServices,
    PermissionDecision,
    Preferences,
    ServicePreferences,
    ServiceRuntime,
    CommandName,
    DoNotDisturbChanged,
    ConfigFileChanged,
    EventName,
    HostCommands,
    HostEvents,
    PermissionRequest,
    ServiceDownload,
    ServiceFindResult,
    ServiceNotificationClicked,
    ServiceNotified,
    ServiceProcessEnded,
    ServiceShortcut,
    ServiceTitleChanged,
} from "./host_api";
import { fieldChoices } from "./host_api";

// The page's door to the host: the commands it sends and the events it receives, typed by the
// host's own declarations. Nothing else in the page touches the injected bridge object.

// What the host injects into the main webview only. Hosts older than the event channel have no
// `on`; the page then simply hears nothing.
export interface Bridge {
    invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
    on?(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
    var __corvane__: Bridge | undefined;
}

// Looked up afresh at each use: the page may run without the host (browser preview), and a
// test may take the bridge away mid-run.
export function bridge(): Bridge | undefined {
    return globalThis.__corvane__ ?? undefined;
}

export const NO_BRIDGE_MESSAGE = "the host bridge is not available";

// Sends one command and answers with the host's answer as it came; a refusal of the host rejects
// with its message. checkedResult() below makes the answer the declared result. The host's
// promise is handed on as it is: a further step between the answer and its reader would split
// the page's batched redraws.
export function callHost<K extends CommandName>(name: K, args: HostCommands[K]["args"]): Promise<unknown> {
    const host = bridge();
    if (!host) return Promise.reject(new Error(NO_BRIDGE_MESSAGE));
    return host.invoke(name, args);
}

// Titles and other texts of service pages are untrusted and unbounded; the page keeps at most
// this many characters of any one of them, whatever the host already cut.
export const TEXT_LIMIT = 1024;

// The first `limit` characters of `text`, counted by code point so that the cut never splits a
// surrogate pair.
export function capText(text: string, limit = TEXT_LIMIT): string {
    if (text.length <= limit) return text;
    let end = 0;
    for (let count = 0; count < limit && end < text.length; count++) {
        const unit = text.charCodeAt(end);
        const pair = unit >= 0xd800 && unit <= 0xdbff && end + 1 < text.length;
        end += pair && (text.charCodeAt(end + 1) & 0xfc00) === 0xdc00 ? 2 : 1;
    }
    return text.slice(0, end);
}

function isRecord(value: unknown): value is Record<string, unknown> {
    return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Whether a value is one of the few words the host declares for a field (fieldChoices).
export function isOneOf<const Words extends readonly string[]>(value: unknown, words: Words): value is Words[number] {
    return typeof value === "string" && words.some((word) => word === value);
}

// Each event's payload as the page accepts it, or undefined for a payload of another shape.
const readers: { [K in EventName]: (payload: unknown) => HostEvents[K] | undefined } = {
    "service-title-changed": (payload): ServiceTitleChanged | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, title } = payload;
        if (typeof id !== "string" || id === "" || typeof title !== "string") return undefined;
        return { id, title: capText(title) };
    },
    "service-shortcut": (payload): ServiceShortcut | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, key, ctrl, alt, shift } = payload;
        if (typeof id !== "string" || id === "" || typeof key !== "string" || key.length > 16) return undefined;
        if (typeof ctrl !== "boolean" || typeof alt !== "boolean" || typeof shift !== "boolean") return undefined;
        return { id, key, ctrl, alt, shift };
    },
    "service-find-result": (payload): ServiceFindResult | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, text, matches } = payload;
        if (typeof id !== "string" || id === "" || typeof text !== "string") return undefined;
        if (typeof matches !== "number" || !Number.isInteger(matches) || matches < 0) return undefined;
        return { id, text: capText(text), matches };
    },
    "service-process-ended": (payload): ServiceProcessEnded | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, reason, memoryLimitMiB } = payload;
        if (typeof id !== "string" || id === "") return undefined;
        if (!isOneOf(reason, fieldChoices.ServiceProcessEnded.reason)) return undefined;
        const limit = typeof memoryLimitMiB === "number" && Number.isFinite(memoryLimitMiB) ? memoryLimitMiB : 0;
        return { id, reason, memoryLimitMiB: Math.max(0, Math.floor(limit)) };
    },
    "service-download": (payload): ServiceDownload | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, download, state, fileName, received, total, reason } = payload;
        if (typeof id !== "string" || id === "" || typeof download !== "number" || !Number.isInteger(download))
            return undefined;
        if (!isOneOf(state, fieldChoices.ServiceDownload.state)) return undefined;
        const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);
        return {
            id,
            download,
            state,
            fileName: typeof fileName === "string" ? capText(fileName) : "",
            received: count(received),
            total: count(total),
            reason: typeof reason === "string" ? capText(reason) : "",
        };
    },
    "permission-requested": (payload): PermissionRequest | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, requestId, kind } = payload;
        if (typeof id !== "string" || id === "" || !isOneOf(kind, fieldChoices.PermissionRequest.kind)) return undefined;
        if (typeof requestId !== "number" || !Number.isInteger(requestId) || requestId < 0) return undefined;
        return { id, requestId, kind };
    },
    "service-notified": (payload): ServiceNotified | undefined => serviceIdOnly(payload),
    "service-notification-clicked": (payload): ServiceNotificationClicked | undefined => serviceIdOnly(payload),
    "do-not-disturb-changed": (payload): DoNotDisturbChanged | undefined => {
        if (!isRecord(payload) || typeof payload.doNotDisturb !== "boolean") return undefined;
        return { doNotDisturb: payload.doNotDisturb };
    },
    // Either a configuration (the host validated it; the page checks only that it has the
    // lists it walks) or a message, never both.
    "config-file-changed": (payload): ConfigFileChanged | undefined => {
        if (!isRecord(payload)) return undefined;
        const { config, error } = payload;
        if (config === null || config === undefined) {
            if (typeof error !== "string" || error === "") return undefined;
            return { config: null, error: capText(error) };
        }
        const read = readConfig(config);
        return read ? { config: read, error: "" } : undefined;
    },
    "service-activity": (payload): ServiceActivity | undefined => {
        if (!isRecord(payload)) return undefined;
        const { id, unsavedInput, camera, microphone, screen, playingAudio } = payload;
        if (typeof id !== "string" || id === "") return undefined;
        const flags = [unsavedInput, camera, microphone, screen, playingAudio];
        if (!flags.every((flag) => typeof flag === "boolean")) return undefined;
        return {
            id,
            unsavedInput: unsavedInput as boolean,
            camera: camera as boolean,
            microphone: microphone as boolean,
            screen: screen as boolean,
            playingAudio: playingAudio as boolean,
        };
    },
    "color-scheme-changed": (payload): ColorSchemeChanged | undefined => readScheme(payload),
    "memory-pressure": (payload): MemoryPressureWarning | undefined => {
        if (!isRecord(payload)) return undefined;
        const { level } = payload;
        if (level !== "low" && level !== "medium" && level !== "critical") return undefined;
        return { level };
    },
};

// The configuration the host validated; the page checks only that it has the lists it walks.
function readConfig(value: unknown): AppConfig | undefined {
    if (!isRecord(value) || !Array.isArray(value.services) || !Array.isArray(value.workspaces)) return undefined;
    if (!isRecord(value.settings)) return undefined;
    return value as unknown as AppConfig;
}

function readScheme(value: unknown): ColorSchemeChanged | undefined {
    if (!isRecord(value) || !isOneOf(value.scheme, fieldChoices.ColorSchemeChanged.scheme)) return undefined;
    return { scheme: value.scheme };
}

function readRuntime(value: unknown): ServiceRuntime | undefined {
    if (!isRecord(value)) return undefined;
    const { id, label, status, coldStart, dataDir, timestampMs } = value;
    if (typeof id !== "string" || typeof label !== "string" || !isOneOf(status, fieldChoices.ServiceRuntime.status))
        return undefined;
    if (typeof coldStart !== "boolean" || typeof dataDir !== "string" || typeof timestampMs !== "number")
        return undefined;
    return { id, label, status, coldStart, dataDir, timestampMs };
}

function readPreferences(value: unknown): Preferences | undefined {
    if (!isRecord(value) || typeof value.version !== "number" || typeof value.doNotDisturb !== "boolean") return undefined;
    if (typeof value.inspectorHidden !== "boolean") return undefined;
    const { keepNotifyingServicesRunning, wakeIntervalSeconds } = value;
    if (typeof keepNotifyingServicesRunning !== "boolean" || typeof wakeIntervalSeconds !== "number") return undefined;
    const { colorScheme } = value;
    if (!isOneOf(colorScheme, fieldChoices.Preferences.colorScheme)) return undefined;
    if (!Array.isArray(value.services)) return undefined;
    const services: ServicePreferences[] = [];
    for (const entry of value.services) {
        if (!isRecord(entry) || typeof entry.id !== "string" || !Array.isArray(entry.permissions)) return undefined;
        const { id, muted, zoom, userAgent, memoryLimitMiB, listenInBackground, countSeenAtMs, proxy } = entry;
        if (typeof muted !== "boolean" || typeof zoom !== "number" || typeof userAgent !== "string") return undefined;
        if (typeof memoryLimitMiB !== "number") return undefined;
        if (typeof listenInBackground !== "boolean" || typeof countSeenAtMs !== "number") return undefined;
        if (typeof proxy !== "string") return undefined;
        const permissions: PermissionDecision[] = [];
        for (const permission of entry.permissions) {
            if (!isRecord(permission)) return undefined;
            const { kind, decision } = permission;
            if (!isOneOf(kind, fieldChoices.PermissionDecision.kind)) return undefined;
            if (!isOneOf(decision, fieldChoices.PermissionDecision.decision)) return undefined;
            permissions.push({ kind, decision });
        }
        services.push({ id, permissions, muted, zoom, userAgent, memoryLimitMiB, listenInBackground, countSeenAtMs, proxy });
    }
    return {
        version: value.version,
        doNotDisturb: value.doNotDisturb,
        inspectorHidden: value.inspectorHidden,
        keepNotifyingServicesRunning,
        wakeIntervalSeconds,
        colorScheme,
        services,
    };
}

function readLiveServices(value: unknown): LiveServices | undefined {
    if (!isRecord(value) || !Array.isArray(value.ids) || typeof value.shellRestarts !== "number") return undefined;
    const ids = value.ids.filter((id): id is string => typeof id === "string");
    return ids.length === value.ids.length ? { ids, shellRestarts: value.shellRestarts } : undefined;
}

// The answers the page acts on, checked as they enter it: each reader answers the value as the
// page may use it, or undefined for an answer of another shape, which the call then refuses.
// Answers the page only shows, or ignores, pass as the host declares them.
const resultReaders: { [K in CommandName]?: (value: unknown) => HostCommands[K]["result"] | undefined } = {
    load_config: readConfig,
    import_config: (value) => (value === null ? null : readConfig(value)),
    export_config: (value) => (value === null || typeof value === "string" ? value : undefined),
    show_service: readRuntime,
    park_service: readRuntime,
    resize_service: readRuntime,
    hibernate_service: readRuntime,
    load_preferences: readPreferences,
    save_preferences: readPreferences,
    live_services: readLiveServices,
    color_scheme: readScheme,
    "notification:is-permission-granted": (value) => (typeof value === "boolean" ? value : undefined),
};

// The host's answer to `name` as the page may use it; throws for an answer of another shape.
export function checkedResult<K extends CommandName>(name: K, value: unknown): HostCommands[K]["result"] {
    const reader = resultReaders[name] as ((value: unknown) => HostCommands[K]["result"] | undefined) | undefined;
    if (!reader) return value as HostCommands[K]["result"];
    const read = reader(value);
    if (read === undefined) throw new Error(`the host answered ${name} with a value the page cannot use`);
    return read;
}

function serviceIdOnly(payload: unknown): { id: string } | undefined {
    if (!isRecord(payload) || typeof payload.id !== "string" || payload.id === "") return undefined;
    return { id: payload.id };
}

// Subscribes to one event of the host. Payloads of the wrong shape never reach the handler.
// Answers the function that ends the subscription; without the bridge, or with a host that
// sends no events, there is nothing to end.
export function onHostEvent<K extends EventName>(name: K, handler: (payload: HostEvents[K]) => void): () => void {
    const host = bridge();
    if (!host || typeof host.on !== "function") return () => {};
    const read = readers[name] as (payload: unknown) => HostEvents[K] | undefined;
    const off = host.on(name, (payload) => {
        const value = read(payload);
        if (value !== undefined) handler(value);
    });
    return typeof off === "function" ? off : () => {};
}

// The message of a failure as the banner shows it: the host's refusals are Error objects or
// objects with a message; anything else is shown as text.
export function errorText(failure: unknown): string {
    if (failure instanceof Error) return failure.message;
    if (isRecord(failure) && typeof failure.message === "string") return failure.message;
    return String(failure);
}
