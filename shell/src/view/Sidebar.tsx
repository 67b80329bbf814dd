import { Component } from "preact";
import { useMemo, useState } from "preact/hooks";
import { type CatalogueEntry, catalogueMatches } from "../catalogue";
import { DEFAULT_WORKSPACE_COLOR, usableColor } from "../colors";
import { tileStyle } from "../contrast";
import { t } from "../i18n";
import type { ShellController } from "../controller";
import {
    activeService,
    activeWorkspace,
    coldCount,
    lifecycleLabel,
    serviceById,
    visibleServices,
    warmCount,
    workspaceUnread,
} from "../selectors";
import { protectionNote } from "../protection";
import { unreadLabel } from "../unread";
import type { AppConfig, Lifecycle, ServiceDefinition, ShellState, Workspace } from "../types";
import { ControllerContext, useController, useSelected } from "./context";
import { isMenuKey, Menu, type MenuItem } from "./Overlays";

// Which context menu is open, and the element it belongs to (it gets focus back).
interface OpenMenu {
    kind: "service" | "workspace";
    id: string;
    anchor: HTMLElement;
}

type MenuOpener = (kind: OpenMenu["kind"], id: string, anchor: HTMLElement) => void;

const SERVICE_DRAG = "application/x-corvane-service";
const WORKSPACE_DRAG = "application/x-corvane-workspace";

// Focuses the sidebar element of an id once the view has drawn the change that moved it: a
// keyed move takes the element out of the document for a moment, and focus with it.
function refocus(controller: ShellController, selector: string): void {
    void controller.whenRendered().then(() => document.querySelector<HTMLElement>(selector)?.focus());
}

// Where a drop lands in a list of elements that carry `attribute`: before the element under
// the pointer, or before the one after it when the pointer is in its lower (or right) half.
function dropBefore(event: DragEvent, attribute: string, horizontal = false): string | undefined {
    const target = (event.target as Element | null)?.closest?.(`[${attribute}]`);
    if (!target) return undefined;
    const rect = target.getBoundingClientRect();
    const after = horizontal
        ? event.clientX > rect.left + rect.width / 2
        : event.clientY > rect.top + rect.height / 2;
    if (!after) return target.getAttribute(attribute) ?? undefined;
    let next = target.nextElementSibling;
    while (next && !next.hasAttribute(attribute)) next = next.nextElementSibling;
    return next?.getAttribute(attribute) ?? undefined;
}

// What a row shows of the state beyond its service record (and its count, which it reads from
// the current configuration).
type RowState = Pick<
    ShellState,
    "config" | "lifecycles" | "titles" | "activity" | "protection" | "preferences" | "waking"
> & {
    activeId: string | undefined;
};

// A service's unread count as the current configuration holds it. A row's service record is the
// one the list was drawn with, and a new count does not draw the list again.
function unreadOf(config: AppConfig, service: ServiceDefinition): number {
    return serviceById(config, service.id)?.unreadCount ?? service.unreadCount;
}

interface ServiceRowProps {
    service: ServiceDefinition;
    position: number;
    rows: Map<string, ServiceRow>;
    onMenu: MenuOpener;
}

// One row of the list. The list tells it when its lifecycle, its title, its count or its being
// the active service may have changed, and it redraws itself alone: an open among thousands of
// services redraws the rows it touched instead of walking the whole list through the renderer.
class ServiceRow extends Component<ServiceRowProps> {
    static contextType = ControllerContext;
    declare context: ShellController;
    private m_lifecycle: Lifecycle | undefined;
    private m_active = false;
    private m_title: string | undefined;
    private m_activity = false;
    private m_note: string | null = null;
    private m_count = 0;

    // Whether the count drawn is not the configuration's.
    countChanged(config: AppConfig): boolean {
        return unreadOf(config, this.props.service) !== this.m_count;
    }

    refresh(row: RowState): void {
        const { lifecycles, titles, activity, activeId } = row;
        const id = this.props.service.id;
        if (
            this.countChanged(row.config) ||
            lifecycles.get(id)?.lifecycle !== this.m_lifecycle ||
            (activeId === id) !== this.m_active ||
            titles.get(id) !== this.m_title ||
            activity.has(id) !== this.m_activity ||
            protectionNote(row, id, Date.now()) !== this.m_note
        )
            this.forceUpdate();
    }

    componentDidMount() {
        this.props.rows.set(this.props.service.id, this);
        // A change between this row's draw and its registration.
        const state = this.context.state;
        this.refresh({ ...state, activeId: activeService(state.config)?.id });
    }

    componentWillUnmount() {
        if (this.props.rows.get(this.props.service.id) === this) this.props.rows.delete(this.props.service.id);
    }

    shouldComponentUpdate(next: ServiceRowProps) {
        const p = this.props;
        return next.service !== p.service || next.position !== p.position;
    }

    render({ service, position }: ServiceRowProps) {
        const controller = this.context;
        const state = controller.state;
        const lifecycle = state.lifecycles.get(service.id)?.lifecycle;
        const active = activeService(state.config)?.id === service.id;
        // The page title that the service reported: untrusted text, so only ever an attribute's
        // value (the tooltip), never markup.
        const title = state.titles.get(service.id);
        this.m_lifecycle = lifecycle;
        this.m_active = active;
        this.m_title = title;
        this.m_activity = state.activity.has(service.id);
        // Why a warm service is kept running, or that memory pressure hibernated it.
        const note = protectionNote(state, service.id, Date.now());
        this.m_note = note;
        const count = unreadOf(state.config, service);
        this.m_count = count;
        const classes = [active && "active", lifecycle === "warm" && "warm", (lifecycle ?? "cold") === "cold" && "cold"]
            .filter(Boolean)
            .join(" ");
        return (
            <button
                type="button"
                class={classes || undefined}
                title={title}
                data-service-id={service.id}
                draggable
                aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown Shift+F10"
                onClick={() => void controller.openService(service)}
                onContextMenu={(event) => {
                    event.preventDefault();
                    this.props.onMenu("service", service.id, event.currentTarget);
                }}
                onKeyDown={(event) => {
                    if (isMenuKey(event)) {
                        event.preventDefault();
                        this.props.onMenu("service", service.id, event.currentTarget);
                    } else if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
                        event.preventDefault();
                        controller.moveServiceBy(service.id, event.key === "ArrowUp" ? -1 : 1);
                        refocus(controller, `.service-list [data-service-id="${service.id}"]`);
                    }
                }}
                onDragStart={(event) => {
                    event.dataTransfer?.setData(SERVICE_DRAG, service.id);
                    if (event.dataTransfer) event.dataTransfer.effectAllowed = "move";
                }}
            >
                {/* The count on the icon (and the dot for activity without a number) are drawn by the
                    style sheet from these attributes: the icon's own text stays its initials. */}
                <span
                    class="service-initials"
                    style={tileStyle(service.color, !active && (lifecycle ?? "cold") === "cold")}
                    data-count={count > 0 ? unreadLabel(count) : undefined}
                    data-activity={count <= 0 && this.m_activity ? "" : undefined}
                >
                    {service.iconText}
                </span>
                <span class="service-copy">
                    <strong>{service.name}</strong>
                    <small>{`${position} · ${note ?? lifecycleLabel(lifecycle)}`}</small>
                </span>
                {count > 0 && <span class="badge">{count}</span>}
            </button>
        );
    }
}

interface ServiceListProps {
    services: readonly ServiceDefinition[];
    onMenu: MenuOpener;
}

// The ids whose title differs between two versions of the titles.
function changedTitles(older: ReadonlyMap<string, string>, newer: ReadonlyMap<string, string>): string[] {
    const ids: string[] = [];
    for (const [id, title] of newer) if (older.get(id) !== title) ids.push(id);
    for (const id of older.keys()) if (!newer.has(id)) ids.push(id);
    return ids;
}

// Drawn again only when the list itself changes. Between those draws it follows the state and
// hands each change to the rows that may show it.
class ServiceList extends Component<ServiceListProps> {
    static contextType = ControllerContext;
    declare context: ShellController;
    private readonly m_rows = new Map<string, ServiceRow>();
    private m_seen: RowState | undefined;
    private m_unsubscribe: (() => void) | undefined;

    private readonly m_follow = () => {
        const { lifecycles, titles, activity, config, protection, preferences, waking } = this.context.state;
        const now: RowState = {
            config,
            lifecycles,
            titles,
            activity,
            protection,
            preferences,
            waking,
            activeId: activeService(config)?.id,
        };
        const seen = this.m_seen;
        const refresh = (id: string) => this.m_rows.get(id)?.refresh(now);
        if (!seen) {
            for (const id of this.m_rows.keys()) refresh(id);
        } else {
            if (lifecycles !== seen.lifecycles) for (const id of lifecycles.changedSince(seen.lifecycles)) refresh(id);
            if (titles !== seen.titles) for (const id of changedTitles(seen.titles, titles)) refresh(id);
            if (config.services !== seen.config.services)
                for (const [id, row] of this.m_rows) if (row.countChanged(config)) refresh(id);
            if (activity !== seen.activity)
                for (const id of new Set([...seen.activity.keys(), ...activity.keys()])) refresh(id);
            if (protection !== seen.protection)
                for (const id of new Set([...seen.protection.keys(), ...protection.keys()])) refresh(id);
            if (preferences !== seen.preferences) for (const id of this.m_rows.keys()) refresh(id);
            if (waking !== seen.waking) for (const id of [seen.waking, waking]) if (id) refresh(id);
            if (now.activeId !== seen.activeId) {
                if (seen.activeId !== undefined) refresh(seen.activeId);
                if (now.activeId !== undefined) refresh(now.activeId);
            }
        }
        this.m_seen = now;
    };

    componentDidMount() {
        this.m_unsubscribe = this.context.subscribe(this.m_follow);
        this.m_follow();
    }

    componentWillUnmount() {
        this.m_unsubscribe?.();
    }

    shouldComponentUpdate(next: ServiceListProps) {
        return next.services !== this.props.services;
    }

    render({ services, onMenu }: ServiceListProps) {
        const controller = this.context;
        return (
            <div
                class="service-list"
                aria-label={t("sidebar.services")}
                onDragOver={(event) => {
                    if (event.dataTransfer?.types.includes(SERVICE_DRAG)) event.preventDefault();
                }}
                onDrop={(event) => {
                    const id = event.dataTransfer?.getData(SERVICE_DRAG);
                    if (!id) return;
                    event.preventDefault();
                    controller.placeService(id, dropBefore(event, "data-service-id"));
                }}
            >
                {services.map((service, index) => (
                    <ServiceRow
                        key={service.id}
                        service={service}
                        position={index + 1}
                        rows={this.m_rows}
                        onMenu={onMenu}
                    />
                ))}
            </div>
        );
    }
}

// A workspace's unread total as its tab shows it, if any.
function totalLabel(config: AppConfig, workspaceId: string): string | undefined {
    const count = workspaceUnread(config, workspaceId);
    return count > 0 ? unreadLabel(count) : undefined;
}

// The tab follows its workspace's unread total by itself: a new count redraws the tab, not the
// tab list. The total is drawn by the style sheet from its attribute, beside the name.
function WorkspaceTab({ workspace, active, onMenu }: { workspace: Workspace; active: boolean; onMenu: MenuOpener }) {
    const controller = useController();
    const unread = useSelected((state) => totalLabel(state.config, workspace.id));
    const [editing, setEditing] = useState<string | null>(null);
    const selector = `.workspace-tabs [data-workspace-id="${workspace.id}"]`;
    const finish = (commit: boolean) => {
        if (editing === null) return;
        const name = editing.trim();
        setEditing(null);
        if (commit && name !== "") controller.renameWorkspace(workspace.id, name);
        refocus(controller, selector);
    };
    if (editing !== null) {
        return (
            <input
                class="tab-rename"
                aria-label={t("sidebar.renameWorkspaceField", { name: workspace.name })}
                value={editing}
                ref={(element) => element?.focus()}
                onInput={(event) => setEditing(event.currentTarget.value)}
                onBlur={() => finish(true)}
                onKeyDown={(event) => {
                    if (event.key === "Enter" || event.key === "Escape") {
                        event.preventDefault();
                        finish(event.key === "Enter");
                    }
                }}
            />
        );
    }
    return (
        <button
            type="button"
            class={active ? "active" : undefined}
            style={{ "--workspace-color": usableColor(workspace.color) ?? DEFAULT_WORKSPACE_COLOR }}
            data-workspace-id={workspace.id}
            data-unread={unread}
            draggable
            aria-keyshortcuts="F2 Alt+ArrowLeft Alt+ArrowRight Shift+F10"
            onClick={() => void controller.switchWorkspace(workspace.id)}
            onDblClick={() => setEditing(workspace.name)}
            onContextMenu={(event) => {
                event.preventDefault();
                onMenu("workspace", workspace.id, event.currentTarget);
            }}
            onKeyDown={(event) => {
                if (isMenuKey(event)) {
                    event.preventDefault();
                    onMenu("workspace", workspace.id, event.currentTarget);
                } else if (event.key === "F2") {
                    event.preventDefault();
                    setEditing(workspace.name);
                } else if (event.altKey && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
                    event.preventDefault();
                    const list = controller.state.config.workspaces;
                    const at = list.findIndex((w) => w.id === workspace.id);
                    // Before the one two places on when moving right: the tab's own place is
                    // freed first.
                    const before = event.key === "ArrowLeft" ? list[at - 1]?.id : list[at + 2]?.id;
                    if (event.key === "ArrowLeft" && at === 0) return;
                    controller.placeWorkspace(workspace.id, before);
                    refocus(controller, selector);
                }
            }}
            onDragStart={(event) => {
                event.dataTransfer?.setData(WORKSPACE_DRAG, workspace.id);
                if (event.dataTransfer) event.dataTransfer.effectAllowed = "move";
            }}
        >
            {workspace.name}
        </button>
    );
}

function WorkspaceTabs({
    workspaces,
    activeId,
    onMenu,
}: {
    workspaces: Workspace[];
    activeId: string | undefined;
    onMenu: MenuOpener;
}) {
    const controller = useController();
    return (
        <div
            class="workspace-tabs"
            aria-label={t("sidebar.workspaces")}
            onDragOver={(event) => {
                if (event.dataTransfer?.types.includes(WORKSPACE_DRAG)) event.preventDefault();
            }}
            onDrop={(event) => {
                const id = event.dataTransfer?.getData(WORKSPACE_DRAG);
                if (!id) return;
                event.preventDefault();
                controller.placeWorkspace(id, dropBefore(event, "data-workspace-id", true));
            }}
        >
            {workspaces.map((workspace) => (
                <WorkspaceTab
                    key={workspace.id}
                    workspace={workspace}
                    active={workspace.id === activeId}
                    onMenu={onMenu}
                />
            ))}
        </div>
    );
}

function menuItems(controller: ShellController, config: AppConfig, menu: OpenMenu, rename: () => void): MenuItem[] {
    if (menu.kind === "service") {
        const service = config.services.find((s) => s.id === menu.id);
        if (!service) return [];
        const moves = config.workspaces
            .filter((w) => w.id !== service.workspaceId)
            .map((w) => ({ label: t("menu.moveTo", { name: w.name }), run: () => controller.moveServiceToWorkspace(service.id, w.id) }));
        return [
            ...moves,
            {
                label: t("menu.remove"),
                ariaLabel: t("service.removeLabel", { name: service.name }),
                disabled: config.services.length <= 1,
                run: () => controller.askRemoveService(service.id),
            },
        ];
    }
    const workspace = config.workspaces.find((w) => w.id === menu.id);
    if (!workspace) return [];
    return [
        { label: t("menu.rename"), ariaLabel: t("menu.renameWorkspaceLabel", { name: workspace.name }), run: rename },
        {
            label: t("menu.remove"),
            ariaLabel: t("menu.removeWorkspaceLabel", { name: workspace.name }),
            disabled: config.workspaces.length <= 1,
            run: () => controller.askRemoveWorkspace(workspace.id),
        },
    ];
}

// The texts typed here belong to the form until it is submitted; the form empties itself when
// the page takes the entry and keeps the texts for correction when it refuses them.
function ServiceForm() {
    const controller = useController();
    const [name, setName] = useState("");
    const [url, setUrl] = useState("");
    const [picked, setPicked] = useState<CatalogueEntry | undefined>(undefined);
    // The list closes once an entry fills the form, and opens again when the name changes.
    const matches = useMemo(() => (picked && picked.name === name ? [] : catalogueMatches(name)), [name, picked]);
    return (
        <form
            class="compact-form"
            onSubmit={(event) => {
                event.preventDefault();
                if (!controller.addService(name, url, picked).accepted) return;
                setName("");
                setUrl("");
                setPicked(undefined);
            }}
        >
            <input
                aria-label={t("sidebar.serviceName")}
                placeholder={t("sidebar.serviceNamePlaceholder")}
                value={name}
                onInput={(event) => setName(event.currentTarget.value)}
            />
            {matches.length > 0 && (
                <div class="catalogue" role="group" aria-label={t("sidebar.catalogue")}>
                    {matches.map((entry) => (
                        <button
                            key={entry.name}
                            type="button"
                            aria-label={t("sidebar.catalogueEntry", { name: entry.name })}
                            onClick={() => {
                                setName(entry.name);
                                setUrl(entry.url);
                                setPicked(entry);
                            }}
                        >
                            <span class="service-initials" style={tileStyle(entry.color)}>
                                {entry.iconText}
                            </span>
                            <span class="catalogue-name">{entry.name}</span>
                        </button>
                    ))}
                </div>
            )}
            <input
                aria-label={t("sidebar.serviceUrl")}
                placeholder={t("sidebar.serviceUrlPlaceholder")}
                value={url}
                onInput={(event) => setUrl(event.currentTarget.value)}
            />
            <button type="submit">{t("sidebar.add")}</button>
        </form>
    );
}

function WorkspaceForm() {
    const controller = useController();
    const [name, setName] = useState("");
    return (
        <form
            class="workspace-form"
            onSubmit={(event) => {
                event.preventDefault();
                if (controller.addWorkspace(name).accepted) setName("");
            }}
        >
            <input
                aria-label={t("sidebar.workspaceName")}
                placeholder={t("sidebar.workspaceNamePlaceholder")}
                value={name}
                onInput={(event) => setName(event.currentTarget.value)}
            />
            <button type="submit">{t("sidebar.newWorkspace")}</button>
        </form>
    );
}

export function Sidebar({ state }: { state: ShellState }) {
    const controller = useController();
    const { config, lifecycles } = state;
    const [menu, setMenu] = useState<OpenMenu | null>(null);
    // Stable, so that the service list (which draws again only when its services change) holds
    // a working opener.
    const onMenu = useMemo<MenuOpener>(() => (kind, id, anchor) => setMenu({ kind, id, anchor }), []);
    const rename = () => {
        if (!menu) return;
        // The tab's own double-click handler starts the edit in place.
        const tab = document.querySelector<HTMLElement>(`.workspace-tabs [data-workspace-id="${menu.id}"]`);
        tab?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    };
    return (
        <aside class="sidebar">
            <div class="brand-row">
                <div class="brand-mark">CV</div>
                <div>
                    <h1>Corvane</h1>
                    <p>{t("sidebar.counts", { warm: warmCount(lifecycles), cold: coldCount(config, lifecycles) })}</p>
                </div>
            </div>
            <WorkspaceTabs workspaces={config.workspaces} activeId={activeWorkspace(config)?.id} onMenu={onMenu} />
            <ServiceList services={visibleServices(config)} onMenu={onMenu} />
            {menu && (
                <Menu
                    label={t(menu.kind === "service" ? "menu.serviceActions" : "menu.workspaceActions")}
                    items={menuItems(controller, config, menu, rename)}
                    onClose={() => setMenu(null)}
                />
            )}
            <ServiceForm />
            <WorkspaceForm />
        </aside>
    );
}
