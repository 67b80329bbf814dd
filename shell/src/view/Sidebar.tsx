import { Component } from "preact";
import { useState } from "preact/hooks";
import type { ShellController } from "../controller";
import { activeService, activeWorkspace, coldCount, lifecycleLabel, visibleServices, warmCount } from "../derived";
import type { Lifecycle, ServiceDefinition, ShellState, Workspace } from "../types";
import { ControllerContext, useController } from "./context";

// What a row shows of the state beyond its service record.
type RowState = Pick<ShellState, "lifecycles" | "titles"> & { activeId: string | undefined };

interface ServiceRowProps {
    service: ServiceDefinition;
    position: number;
    rows: Map<string, ServiceRow>;
}

// One row of the list. The list tells it when its lifecycle, its title or its being the active
// service may have changed, and it redraws itself alone: an open among thousands of services
// redraws the rows it touched instead of walking the whole list through the renderer.
class ServiceRow extends Component<ServiceRowProps> {
    static contextType = ControllerContext;
    declare context: ShellController;
    private m_lifecycle: Lifecycle | undefined;
    private m_active = false;
    private m_title: string | undefined;

    refresh({ lifecycles, titles, activeId }: RowState): void {
        const id = this.props.service.id;
        if (
            lifecycles.get(id)?.lifecycle !== this.m_lifecycle ||
            (activeId === id) !== this.m_active ||
            titles.get(id) !== this.m_title
        )
            this.forceUpdate();
    }

    componentDidMount() {
        this.props.rows.set(this.props.service.id, this);
        // A change between this row's draw and its registration.
        const { lifecycles, titles, config } = this.context.state;
        this.refresh({ lifecycles, titles, activeId: activeService(config)?.id });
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
        const classes = [active && "active", lifecycle === "warm" && "warm", (lifecycle ?? "cold") === "cold" && "cold"]
            .filter(Boolean)
            .join(" ");
        return (
            <button
                type="button"
                class={classes || undefined}
                title={title}
                onClick={() => void controller.openService(service)}
            >
                <span class="service-initials" style={{ "--service-color": service.color }}>
                    {service.iconText}
                </span>
                <span class="service-copy">
                    <strong>{service.name}</strong>
                    <small>{`${position} · ${lifecycleLabel(lifecycle)}`}</small>
                </span>
                {service.unreadCount > 0 && <span class="badge">{service.unreadCount}</span>}
            </button>
        );
    }
}

interface ServiceListProps {
    services: readonly ServiceDefinition[];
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
        const { lifecycles, titles, config } = this.context.state;
        const now: RowState = { lifecycles, titles, activeId: activeService(config)?.id };
        const seen = this.m_seen;
        const refresh = (id: string) => this.m_rows.get(id)?.refresh(now);
        if (!seen) {
            for (const id of this.m_rows.keys()) refresh(id);
        } else {
            if (lifecycles !== seen.lifecycles) for (const id of lifecycles.changedSince(seen.lifecycles)) refresh(id);
            if (titles !== seen.titles) for (const id of changedTitles(seen.titles, titles)) refresh(id);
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

    render({ services }: ServiceListProps) {
        return (
            <div class="service-list" aria-label="Services">
                {services.map((service, index) => (
                    <ServiceRow
                        key={service.id}
                        service={service}
                        position={index + 1}
                        rows={this.m_rows}
                    />
                ))}
            </div>
        );
    }
}

function WorkspaceTabs({ workspaces, activeId }: { workspaces: Workspace[]; activeId: string | undefined }) {
    const controller = useController();
    return (
        <div class="workspace-tabs">
            {workspaces.map((workspace) => (
                <button
                    key={workspace.id}
                    type="button"
                    class={workspace.id === activeId ? "active" : undefined}
                    style={{ "--workspace-color": workspace.color }}
                    onClick={() => void controller.switchWorkspace(workspace.id)}
                >
                    {workspace.name}
                </button>
            ))}
        </div>
    );
}

// The texts typed here belong to the form until it is submitted; the form empties itself when
// the page takes the entry and keeps the texts for correction when it refuses them.
function ServiceForm() {
    const controller = useController();
    const [name, setName] = useState("");
    const [url, setUrl] = useState("");
    return (
        <form
            class="compact-form"
            onSubmit={(event) => {
                event.preventDefault();
                if (!controller.addService(name, url).accepted) return;
                setName("");
                setUrl("");
            }}
        >
            <input
                aria-label="Service name"
                placeholder="Name"
                value={name}
                onInput={(event) => setName(event.currentTarget.value)}
            />
            <input
                aria-label="Service URL"
                placeholder="https://mail.example.com"
                value={url}
                onInput={(event) => setUrl(event.currentTarget.value)}
            />
            <button type="submit">Add</button>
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
                aria-label="Workspace name"
                placeholder="Workspace"
                value={name}
                onInput={(event) => setName(event.currentTarget.value)}
            />
            <button type="submit">New</button>
        </form>
    );
}

export function Sidebar({ state }: { state: ShellState }) {
    const { config, lifecycles } = state;
    return (
        <aside class="sidebar">
            <div class="brand-row">
                <div class="brand-mark">CV</div>
                <div>
                    <h1>Corvane</h1>
                    <p>{`${warmCount(lifecycles)} warm / ${coldCount(config, lifecycles)} cold`}</p>
                </div>
            </div>
            <WorkspaceTabs workspaces={config.workspaces} activeId={activeWorkspace(config)?.id} />
            <ServiceList services={visibleServices(config)} />
            <ServiceForm />
            <WorkspaceForm />
        </aside>
    );
}
