import { permissionLabel, promptText } from "../attention";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { tileStyle } from "../contrast";
import {
    activeLifecycle,
    activeService,
    activeWorkspace,
    lifecycleLabel,
    serviceById,
    stopText,
    warmCount,
} from "../selectors";
import { servicePreferences } from "../preferences";
import { protectionNote } from "../protection";
import type { DownloadEntry, FindBar as FindState, Preferences, ServiceDefinition, ShellState } from "../types";
import { t } from "../i18n";
import { inFrameAfterNext, useController, useSelected } from "./context";

// The inspector's choice of look; "system" follows the desktop's light or dark preference.
const COLOR_SCHEME_CHOICES: readonly { value: Preferences["colorScheme"]; label: () => string }[] = [
    { value: "system", label: () => t("appearance.system") },
    { value: "light", label: () => t("appearance.light") },
    { value: "dark", label: () => t("appearance.dark") },
];

// A text field that hands its text on when the user is done with it (Enter, or leaving the
// field), not on every key: an address is checked, and a half-typed one would be refused. It
// starts from the stored value and starts again whenever that changes; a refused text stays in
// the field for correction.
interface CommitProps {
    label: string;
    stored: string;
    onCommit: (text: string) => void;
    placeholder?: string;
}

function CommitField({ label, stored, onCommit, placeholder }: CommitProps) {
    return (
        <label>
            {label}
            <CommitInput key={stored} label={label} stored={stored} onCommit={onCommit} placeholder={placeholder} />
        </label>
    );
}

function CommitInput({ stored, onCommit, placeholder }: CommitProps) {
    const [text, setText] = useState(stored);
    return (
        <input
            type="text"
            placeholder={placeholder}
            value={text}
            onInput={(event) => setText(event.currentTarget.value)}
            onChange={(event) => {
                if (event.currentTarget.value !== stored) onCommit(event.currentTarget.value);
            }}
        />
    );
}

function matchText(find: FindState): string {
    if (find.text === "" || find.matches === null) return "";
    return t("find.matches", { count: find.matches });
}

// The find bar over the active service's page. It takes its own room above the viewport, so
// the service's webview, which lies over the viewport, never covers it.
function FindBar({ find }: { find: FindState }) {
    const controller = useController();
    const input = useRef<HTMLInputElement>(null);
    useLayoutEffect(() => {
        input.current?.focus();
        input.current?.select();
    }, [find.focusRequest]);
    return (
        <div class="find-bar" role="search">
            <input
                ref={input}
                type="search"
                aria-label={t("find.field")}
                placeholder={t("find.field")}
                value={find.text}
                onInput={(event) => controller.findText(event.currentTarget.value)}
                onKeyDown={(event) => {
                    if (event.key === "Enter") {
                        event.preventDefault();
                        controller.findNext(event.shiftKey);
                    } else if (event.key === "Escape") {
                        event.preventDefault();
                        controller.closeFind();
                    }
                }}
            />
            <span class="find-count" aria-live="polite">
                {matchText(find)}
            </span>
            <button type="button" title={t("find.previousTitle")} onClick={() => controller.findNext(true)}>
                {t("find.previous")}
            </button>
            <button type="button" title={t("find.nextTitle")} onClick={() => controller.findNext(false)}>
                {t("find.next")}
            </button>
            <button type="button" title={t("find.closeTitle")} onClick={() => controller.closeFind()}>
                {t("find.close")}
            </button>
        </div>
    );
}

function Viewport({ state }: { state: ShellState }) {
    const controller = useController();
    const service = activeService(state.config);
    let content = null;
    if (state.loading) {
        content = <div class="empty-state">{t("viewport.loading")}</div>;
    } else if (!service) {
        content = <div class="empty-state">{t("viewport.noService")}</div>;
    } else {
        const lifecycle = activeLifecycle(state);
        const stop = state.stops.get(service.id);
        if (lifecycle === "error" && stop) {
            // The host closed the dead page's webview, so this pane is what shows.
            content = (
                <div class="stopped-panel" role="alert">
                    <strong>{service.name}</strong>
                    <p>{stopText(service.name, stop)}</p>
                    <button type="button" onClick={() => void controller.reloadService(service.id)}>
                        {t("viewport.reload")}
                    </button>
                </div>
            );
        } else if (lifecycle === "cold" || lifecycle === "warm") {
            content = (
                <button type="button" class="launch-panel" onClick={() => void controller.openService(service)}>
                    <span class="service-initials large" style={tileStyle(service.color)}>
                        {service.iconText}
                    </span>
                    <strong>{service.name}</strong>
                    <small>{lifecycleLabel(lifecycle)}</small>
                    {lifecycle === "cold" && stop?.reason === "memory-limit" && (
                        <small class="stop-notice">{stopText(service.name, stop)}</small>
                    )}
                </button>
            );
        } else if (lifecycle === "starting") {
            content = <div class="empty-state">{t("viewport.starting", { name: service.name })}</div>;
        } else if (state.mode === "preview") {
            // Browser preview: the page shows the service itself; with the host, its webview
            // lies over this element instead.
            content = <iframe title={service.name} src={service.url} />;
        }
    }
    const find = state.find && service && state.find.serviceId === service.id ? state.find : null;
    return (
        <div class="viewport-column">
            {find && <FindBar find={find} />}
            <div class="viewport" ref={controller.viewportRef}>
                {content}
            </div>
        </div>
    );
}

// The service's count follows each new count by itself: a chat page raises it with every
// message, and the rest of the inspector has nothing new to draw for that. It follows the
// service's record, not the number, so that each edit draws the field again, and a text that
// reads as the number already stored ("" for 0) shows that number.
//
// A count that comes from the service is drawn here one frame after the list's row and the
// workspace's tab draw it. The engine paints an update that changes this field and anything
// else on the page as the whole window (and GTK then draws the service webview over the
// viewport again); the field in a frame of its own is a repaint of the field alone. An edit in
// the field itself shows at once.
function UnreadField({ id }: { id: string }) {
    const controller = useController();
    const stored = useSelected((state) => serviceById(state.config, id))?.unreadCount ?? 0;
    const [drawn, setDrawn] = useState({ id, count: stored });
    const edited = useRef(false);
    const count = edited.current || drawn.id !== id ? stored : drawn.count;
    useLayoutEffect(() => {
        edited.current = false;
    });
    useLayoutEffect(() => {
        if (count === stored) {
            if (drawn.id !== id || drawn.count !== stored) setDrawn({ id, count: stored });
            return;
        }
        return inFrameAfterNext(() => setDrawn({ id, count: stored }));
    }, [id, stored, drawn]);
    return (
        <label>
            {t("service.unread")}
            <input
                type="number"
                min="0"
                max="999"
                value={String(count)}
                onInput={(event) => {
                    edited.current = true;
                    controller.setUnreadCount(id, event.currentTarget.value);
                }}
            />
        </label>
    );
}

function ServiceSection({ state, service }: { state: ShellState; service: ServiceDefinition }) {
    const controller = useController();
    const entry = state.lifecycles.get(service.id);
    const prefs = servicePreferences(state.preferences, service.id);
    const memoryLimit = prefs.memoryLimitMiB;
    return (
        <section>
            <h3>{t("service.heading")}</h3>
            <UnreadField id={service.id} />
            <label>
                {t("service.idleSeconds")}
                <input
                    type="number"
                    min="5"
                    max="3600"
                    value={String(service.hibernation.suspendAfterSeconds)}
                    onInput={(event) => controller.setIdleSeconds(service.id, event.currentTarget.value)}
                />
            </label>
            <label class="check-row">
                <input
                    type="checkbox"
                    checked={service.hibernation.keepWarm}
                    onChange={(event) => controller.setKeepWarm(service.id, event.currentTarget.checked)}
                />
                {` ${t("service.keepWarm")}`}
            </label>
            <label class="check-row">
                <input
                    type="checkbox"
                    checked={prefs.listenInBackground}
                    onChange={(event) => void controller.setListenInBackground(service.id, event.currentTarget.checked)}
                />
                {` ${t("service.listen")}`}
            </label>
            <CommitField label={t("service.name")} stored={service.name} onCommit={(text) => controller.setServiceName(service.id, text)} />
            <CommitField
                label={t("service.address")}
                stored={service.url}
                onCommit={(text) => void controller.setServiceUrl(service.id, text)}
            />
            <CommitField
                label={t("service.iconText")}
                stored={service.iconText}
                onCommit={(text) => controller.setIconText(service.id, text)}
            />
            <CommitField label={t("service.colour")} stored={service.color} onCommit={(text) => controller.setServiceColor(service.id, text)} />
            <label>
                {t("service.workspace")}
                <select
                    value={service.workspaceId}
                    onChange={(event) => controller.moveServiceToWorkspace(service.id, event.currentTarget.value)}
                >
                    {state.config.workspaces.map((w) => (
                        <option key={w.id} value={w.id}>
                            {w.name}
                        </option>
                    ))}
                </select>
            </label>
            <button
                type="button"
                class="danger"
                aria-label={t("service.removeLabel", { name: service.name })}
                onClick={() => controller.askRemoveService(service.id)}
            >
                {t("service.remove")}
            </button>
            <CommitField
                label={t("service.userAgent")}
                stored={prefs.userAgent}
                onCommit={(text) => void controller.setUserAgent(service.id, text)}
            />
            <CommitField
                label={t("proxy.label")}
                placeholder={t("proxy.placeholder")}
                stored={prefs.proxy}
                onCommit={(text) => void controller.setProxy(service.id, text)}
            />
            <small class="field-note">
                {state.proxyProblems.get(service.id) ?? t("proxy.note")}
            </small>
            <label>
                {t("service.memoryLimit")}
                <input
                    type="number"
                    min="100"
                    max="65536"
                    placeholder={t("service.memoryLimitNone")}
                    value={memoryLimit === 0 ? "" : String(memoryLimit)}
                    onChange={(event) => void controller.setMemoryLimit(service.id, event.currentTarget.value)}
                />
            </label>
            <dl>
                {prefs.zoom !== 1 && (
                    <>
                        <dt>{t("service.zoom")}</dt>
                        <dd>{`${Math.round(prefs.zoom * 100)}%`}</dd>
                    </>
                )}
                <dt>{t("service.runtime")}</dt>
                <dd>{protectionNote(state, service.id, Date.now()) ?? lifecycleLabel(entry?.lifecycle)}</dd>
                <dt>{t("service.storage")}</dt>
                <dd>{entry?.lastRuntime ? entry.lastRuntime.dataDir : t("service.notOpened")}</dd>
            </dl>
        </section>
    );
}

function downloadProgress(entry: DownloadEntry): string {
    if (entry.state === "finished") return t("downloads.done");
    if (entry.state === "failed") return t("downloads.failed", { reason: entry.reason });
    if (entry.total > 0) return `${Math.floor((entry.received * 100) / entry.total)}%`;
    return t("downloads.kib", { kib: Math.floor(entry.received / 1024) });
}

function Downloads({ state }: { state: ShellState }) {
    const controller = useController();
    if (state.downloads.length === 0) return null;
    return (
        <section class="downloads">
            <h3>{t("downloads.heading")}</h3>
            <ul>
                {state.downloads.map((entry) => (
                    <li key={entry.download} class={`download ${entry.state}`}>
                        <span class="download-name">{entry.fileName || t("downloads.unnamed")}</span>
                        {entry.state === "running" && entry.total > 0 ? (
                            <progress max={entry.total} value={entry.received} />
                        ) : null}
                        <small class="download-state">{downloadProgress(entry)}</small>
                        {entry.state === "finished" && (
                            <span class="download-actions">
                                <button type="button" onClick={() => void controller.openDownload(entry.download)}>
                                    {t("downloads.open")}
                                </button>
                                <button type="button" onClick={() => void controller.showDownload(entry.download)}>
                                    {t("downloads.showInFolder")}
                                </button>
                            </span>
                        )}
                    </li>
                ))}
            </ul>
        </section>
    );
}

// The oldest waiting permission request, as a question naming its service. It sits in the
// inspector, which no service webview ever covers.
function PermissionPrompt({ state }: { state: ShellState }) {
    const controller = useController();
    const prompt = state.prompts[0];
    if (!prompt) return null;
    const name = serviceById(state.config, prompt.id)?.name ?? prompt.id;
    return (
        <section class="permission-prompt" role="alertdialog" aria-label={t("permissions.request")}>
            <p>{promptText(name, prompt.kind)}</p>
            <div class="prompt-actions">
                <button type="button" onClick={() => void controller.answerPrompt(prompt, true)}>
                    {t("permissions.allow")}
                </button>
                <button type="button" onClick={() => void controller.answerPrompt(prompt, false)}>
                    {t("permissions.block")}
                </button>
            </div>
        </section>
    );
}

// The active service's notifications switch and the permission decisions remembered for it.
function PermissionsSection({ state, service }: { state: ShellState; service: ServiceDefinition }) {
    const controller = useController();
    const own = servicePreferences(state.preferences, service.id);
    return (
        <section class="permissions">
            <h3>{t("permissions.heading")}</h3>
            <label class="check-row">
                <input
                    type="checkbox"
                    checked={own.muted}
                    onChange={(event) => void controller.setMuted(service.id, event.currentTarget.checked)}
                />
                {` ${t("permissions.mute")}`}
            </label>
            {own.permissions.length === 0 ? (
                <p class="quiet">{t("permissions.none")}</p>
            ) : (
                <ul class="decisions">
                    {own.permissions.map((permission) => (
                        <li key={permission.kind}>
                            <span>
                                {t(permission.decision === "allow" ? "permissions.allowed" : "permissions.blocked", {
                                    kind: permissionLabel(permission.kind),
                                })}
                            </span>
                            <button
                                type="button"
                                aria-label={t("permissions.forgetLabel", { kind: permissionLabel(permission.kind) })}
                                onClick={() => void controller.forgetPermission(service.id, permission.kind)}
                            >
                                {t("permissions.forget")}
                            </button>
                        </li>
                    ))}
                </ul>
            )}
        </section>
    );
}

function Inspector({ state }: { state: ShellState }) {
    const controller = useController();
    const service = activeService(state.config);
    const { resource, cloudSync, security } = state.config.settings;
    return (
        <aside class="inspector">
            <PermissionPrompt state={state} />
            {service && <ServiceSection state={state} service={service} />}
            <Downloads state={state} />
            {service && <PermissionsSection state={state} service={service} />}
            <section>
                <h3>{t("resources.heading")}</h3>
                <label>
                    {t("resources.globalIdle")}
                    <input
                        type="number"
                        min="5"
                        max="3600"
                        value={String(resource.globalSuspendAfterSeconds)}
                        onInput={(event) => controller.setGlobalIdle(event.currentTarget.value)}
                    />
                </label>
                <label>
                    {t("resources.warmLimit")}
                    <input
                        type="number"
                        min="0"
                        max="3"
                        value={String(resource.warmServiceLimit)}
                        onInput={(event) => controller.setWarmLimit(event.currentTarget.value)}
                    />
                </label>
                <label class="check-row">
                    <input
                        type="checkbox"
                        checked={resource.destroyOnWorkspaceSwitch}
                        onChange={(event) => controller.setColdWorkspaceSwitch(event.currentTarget.checked)}
                    />
                    {` ${t("resources.coldSwitch")}`}
                </label>
                <label class="check-row">
                    <input
                        type="checkbox"
                        checked={state.preferences.keepNotifyingServicesRunning}
                        onChange={(event) => void controller.setKeepNotifyingRunning(event.currentTarget.checked)}
                    />
                    {` ${t("resources.keepNotifying")}`}
                </label>
                <label>
                    {t("resources.wakeInterval")}
                    <input
                        type="number"
                        min="0"
                        max="86400"
                        placeholder={t("resources.wakeNever")}
                        value={state.preferences.wakeIntervalSeconds === 0 ? "" : String(state.preferences.wakeIntervalSeconds)}
                        onChange={(event) => void controller.setWakeInterval(event.currentTarget.value)}
                    />
                </label>
                {resource.warmServiceLimit >= 0 && warmCount(state.lifecycles) > resource.warmServiceLimit && (
                    <p class="warm-limit-note" role="status">
                        {t("resources.warmLimitExceeded", { count: warmCount(state.lifecycles) })}
                    </p>
                )}
            </section>
            {state.startAtLogin !== null && (
                <section class="desktop-settings">
                    <h3>{t("desktop.heading")}</h3>
                    <label class="check-row">
                        <input
                            type="checkbox"
                            checked={state.startAtLogin}
                            onChange={(event) => void controller.setStartAtLogin(event.currentTarget.checked)}
                        />
                        {` ${t("desktop.startAtLogin")}`}
                    </label>
                </section>
            )}
            <section>
                <h3>{t("appearance.heading")}</h3>
                <label>
                    {t("appearance.colours")}
                    <select
                        value={state.preferences.colorScheme}
                        onChange={(event) => {
                            const choice = COLOR_SCHEME_CHOICES.find((c) => c.value === event.currentTarget.value);
                            if (choice) void controller.setColorSchemeChoice(choice.value);
                        }}
                    >
                        {COLOR_SCHEME_CHOICES.map((c) => (
                            <option key={c.value} value={c.value}>
                                {c.label()}
                            </option>
                        ))}
                    </select>
                </label>
            </section>
            <section>
                <h3>{t("configuration.heading")}</h3>
                <div class="inspector-actions">
                    <button type="button" aria-label={t("configuration.exportLabel")} onClick={() => void controller.exportConfig()}>
                        {t("configuration.export")}
                    </button>
                    <button type="button" aria-label={t("configuration.importLabel")} onClick={() => void controller.importConfig()}>
                        {t("configuration.import")}
                    </button>
                </div>
            </section>
            <section>
                <h3>{t("security.heading")}</h3>
                <dl>
                    <dt>{t("security.sessions")}</dt>
                    <dd>{security.localSessionBoundary}</dd>
                    <dt>{t("security.sync")}</dt>
                    <dd>{t(cloudSync.enabled ? "security.on" : "security.off")}</dd>
                    <dt>{t("security.cloudData")}</dt>
                    <dd>{t(cloudSync.syncWorkspaceMetadataOnly ? "security.metadataOnly" : "security.blocked")}</dd>
                    {state.storage && (
                        <>
                            <dt>{t("security.config")}</dt>
                            <dd>{state.storage.configFile}</dd>
                        </>
                    )}
                </dl>
            </section>
        </aside>
    );
}

export function MainPane({ state }: { state: ShellState }) {
    const controller = useController();
    const service = activeService(state.config);
    const hidden = state.preferences.inspectorHidden;
    // A waiting question stays in sight: the inspector comes back while a prompt waits in it.
    const inspectorShown = !hidden || state.prompts.length > 0;
    return (
        <section class={inspectorShown ? "main-pane" : "main-pane inspector-hidden"}>
            <header class="toolbar">
                <div>
                    <h2>{service ? service.name : activeWorkspace(state.config)?.name}</h2>
                    <p>{service ? service.url : t("toolbar.noService")}</p>
                </div>
                <div class="toolbar-actions">
                    {service && (
                        <>
                            <button type="button" onClick={() => void controller.openService(service)}>
                                {t("toolbar.open")}
                            </button>
                            <button type="button" onClick={() => void controller.hibernateService(service.id)}>
                                {t("toolbar.hibernate")}
                            </button>
                            <button type="button" onClick={() => controller.duplicateService()}>
                                {t("toolbar.duplicate")}
                            </button>
                            <button type="button" onClick={() => void controller.notify()}>
                                {t("toolbar.notify")}
                            </button>
                        </>
                    )}
                    <button type="button" onClick={() => void controller.coldAll()}>
                        {t("toolbar.coldAll")}
                    </button>
                    <button type="button" onClick={() => void controller.hideToTray()}>
                        {t("toolbar.tray")}
                    </button>
                    <button
                        type="button"
                        class={state.preferences.doNotDisturb ? "toggle on" : "toggle"}
                        aria-pressed={state.preferences.doNotDisturb}
                        onClick={() => void controller.setDoNotDisturb(!state.preferences.doNotDisturb)}
                    >
                        {t("toolbar.doNotDisturb")}
                    </button>
                    <button
                        type="button"
                        class={hidden ? "toggle" : "toggle on"}
                        aria-pressed={!hidden}
                        title={t("toolbar.inspectorTitle")}
                        onClick={() => void controller.setInspectorHidden(!hidden)}
                    >
                        {t("toolbar.inspector")}
                    </button>
                </div>
            </header>
            <div class="work-area">
                <Viewport state={state} />
                {inspectorShown && <Inspector state={state} />}
            </div>
            {state.notice !== "" && (
                <div class="notice-banner" role="status">
                    {state.notice}
                </div>
            )}
            {state.fileConflict !== null && (
                <div class="error-banner file-conflict">
                    <span>{t("conflict.text", { problem: state.fileConflict })}</span>
                    <button type="button" onClick={() => void controller.keepHubVersion()}>
                        {t("conflict.keep")}
                    </button>
                </div>
            )}
            {state.errorText !== "" && <div class="error-banner">{state.errorText}</div>}
        </section>
    );
}
