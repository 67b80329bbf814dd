import { pure } from "./pure";
import type { ShellController } from "../controller";
import { activeService, activeWorkspace, coldCount, lifecycleLabel, visibleServices, warmCount } from "../derived";
import { addService, addWorkspace } from "../editing";
import type { Lifecycle, ServiceDefinition, ServiceLifecycle, ShellState, Workspace } from "../types";

interface ServiceButtonProps {
    controller: ShellController;
    service: ServiceDefinition;
    position: number;
    lifecycle: Lifecycle | undefined;
    active: boolean;
}

// Memoised on its own values: opening one of thousands of services redraws two buttons.
const ServiceButton = pure(function ServiceButton({ controller, service, position, lifecycle, active }: ServiceButtonProps) {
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
});

interface ServiceListProps {
    controller: ShellController;
    services: readonly ServiceDefinition[];
    lifecycles: ReadonlyMap<string, ServiceLifecycle>;
    activeId: string | undefined;
}

// Memoised so that typing into the sidebar's inputs does not walk the list.
const ServiceList = pure(function ServiceList({ controller, services, lifecycles, activeId }: ServiceListProps) {
    return (
        <div class="service-list" aria-label="Services">
            {services.map((service, index) => (
                <ServiceButton
                    key={service.id}
                    controller={controller}
                    service={service}
                    position={index + 1}
                    lifecycle={lifecycles.get(service.id)?.lifecycle}
                    active={service.id === activeId}
                />
            ))}
        </div>
    );
});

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
            <ServiceList
                controller={controller}
                services={visibleServices(config)}
                lifecycles={lifecycles}
                activeId={activeService(config)?.id}
            />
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
