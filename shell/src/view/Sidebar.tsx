import { Component } from "preact";
import type { ShellController } from "../controller";
import { activeService, activeWorkspace, coldCount, lifecycleLabel, visibleServices, warmCount } from "../derived";
import { addService, addWorkspace } from "../editing";
import type { LifecycleMap } from "../lifecycles";
import type { Lifecycle, ServiceDefinition, ShellState, Workspace } from "../types";

interface ServiceRowProps {
    controller: ShellController;
    service: ServiceDefinition;
    position: number;
    rows: Map<string, ServiceRow>;
}

// One row of the list. The list tells it when its lifecycle or its being the active service
// may have changed, and it redraws itself alone: an open among thousands of services redraws
// the rows it touched instead of walking the whole list through the renderer.
class ServiceRow extends Component<ServiceRowProps> {
    private m_lifecycle: Lifecycle | undefined;
    private m_active = false;

    refresh(lifecycles: LifecycleMap, activeId: string | undefined): void {
        const id = this.props.service.id;
        if (lifecycles.get(id)?.lifecycle !== this.m_lifecycle || (activeId === id) !== this.m_active) this.forceUpdate();
    }

    componentDidMount() {
        this.props.rows.set(this.props.service.id, this);
        // A change between this row's draw and its registration.
        const state = this.props.controller.state;
        this.refresh(state.lifecycles, activeService(state.config)?.id);
    }

    componentWillUnmount() {
        if (this.props.rows.get(this.props.service.id) === this) this.props.rows.delete(this.props.service.id);
    }

    shouldComponentUpdate(next: ServiceRowProps) {
        const p = this.props;
        return next.service !== p.service || next.position !== p.position || next.controller !== p.controller;
    }

    render({ controller, service, position }: ServiceRowProps) {
        const state = controller.state;
        const lifecycle = state.lifecycles.get(service.id)?.lifecycle;
        const active = activeService(state.config)?.id === service.id;
        this.m_lifecycle = lifecycle;
        this.m_active = active;
        const classes = [active && "active", lifecycle === "warm" && "warm", (lifecycle ?? "cold") === "cold" && "cold"]
            .filter(Boolean)
            .join(" ");
        return (
            <button type="button" class={classes || undefined} onClick={() => void controller.openService(service)}>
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
    controller: ShellController;
    services: readonly ServiceDefinition[];
}

// Drawn again only when the list itself changes. Between those draws it follows the state and
// hands each change to the rows that may show it.
class ServiceList extends Component<ServiceListProps> {
    private readonly m_rows = new Map<string, ServiceRow>();
    private m_lifecycles: LifecycleMap | undefined;
    private m_activeId: string | undefined;
    private m_unsubscribe: (() => void) | undefined;

    private readonly m_follow = () => {
        const { lifecycles, config } = this.props.controller.state;
        const activeId = activeService(config)?.id;
        if (lifecycles !== this.m_lifecycles) {
            const changed = this.m_lifecycles ? lifecycles.changedSince(this.m_lifecycles) : this.m_rows.keys();
            for (const id of changed) this.m_rows.get(id)?.refresh(lifecycles, activeId);
        }
        if (activeId !== this.m_activeId) {
            if (this.m_activeId !== undefined) this.m_rows.get(this.m_activeId)?.refresh(lifecycles, activeId);
            if (activeId !== undefined) this.m_rows.get(activeId)?.refresh(lifecycles, activeId);
        }
        this.m_lifecycles = lifecycles;
        this.m_activeId = activeId;
    };

    componentDidMount() {
        this.m_unsubscribe = this.props.controller.subscribe(this.m_follow);
        this.m_follow();
    }

    componentWillUnmount() {
        this.m_unsubscribe?.();
    }

    shouldComponentUpdate(next: ServiceListProps) {
        return next.services !== this.props.services || next.controller !== this.props.controller;
    }

    render({ controller, services }: ServiceListProps) {
        return (
            <div class="service-list" aria-label="Services">
                {services.map((service, index) => (
                    <ServiceRow
                        key={service.id}
                        controller={controller}
                        service={service}
                        position={index + 1}
                        rows={this.m_rows}
                    />
                ))}
            </div>
        );
    }
}

function WorkspaceTabs({
    controller,
    workspaces,
    activeId,
}: {
    controller: ShellController;
    workspaces: Workspace[];
    activeId: string | undefined;
}) {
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

export function Sidebar({ controller, state }: { controller: ShellController; state: ShellState }) {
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
            <WorkspaceTabs controller={controller} workspaces={config.workspaces} activeId={activeWorkspace(config)?.id} />
            <ServiceList controller={controller} services={visibleServices(config)} />
            <form
                class="compact-form"
                onSubmit={(event) => {
                    event.preventDefault();
                    void addService(controller);
                }}
            >
                <input
                    aria-label="Service name"
                    placeholder="Name"
                    value={state.newServiceName}
                    onInput={(event) => controller.patch({ newServiceName: event.currentTarget.value })}
                />
                <input
                    aria-label="Service URL"
                    placeholder="https://mail.example.com"
                    value={state.newServiceUrl}
                    onInput={(event) => controller.patch({ newServiceUrl: event.currentTarget.value })}
                />
                <button type="submit">Add</button>
            </form>
            <form
                class="workspace-form"
                onSubmit={(event) => {
                    event.preventDefault();
                    void addWorkspace(controller);
                }}
            >
                <input
                    aria-label="Workspace name"
                    placeholder="Workspace"
                    value={state.newWorkspaceName}
                    onInput={(event) => controller.patch({ newWorkspaceName: event.currentTarget.value })}
                />
                <button type="submit">New</button>
            </form>
        </aside>
    );
}
