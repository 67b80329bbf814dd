import { Component, type ComponentChild } from "preact";

// A component that redraws only when one of its props changed identity. Long lists are built
// from these so that one change redraws one row, not the whole list.
export function pure<P extends object>(render: (props: P) => ComponentChild) {
    return class Pure extends Component<P> {
        shouldComponentUpdate(next: P): boolean {
            const current = this.props as Record<string, unknown>;
            const incoming = next as Record<string, unknown>;
            for (const key in incoming) if (incoming[key] !== current[key]) return true;
            for (const key in current) if (!(key in incoming)) return true;
            return false;
        }

        render(props: P): ComponentChild {
            return render(props);
        }
    };
}
