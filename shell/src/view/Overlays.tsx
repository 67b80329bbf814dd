import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n";
import { servicesOf } from "../selectors";
import { nameList } from "../protection";
import type { AppConfig, Confirmation, DiscardQuestion } from "../types";
import { useController } from "./context";

// Menus and the confirmation dialog. Both are drawn over the sidebar: the service webview lies
// over the viewport as a native view, and anything drawn there would be hidden under it.

const FOCUSABLE = "button:not([disabled]), select:not([disabled]), input:not([disabled])";

function focusables(root: HTMLElement | null): HTMLElement[] {
    return root ? [...root.querySelectorAll<HTMLElement>(FOCUSABLE)] : [];
}

// Keeps the keyboard inside `root` while it is shown and gives focus back to what had it
// before, when it goes away.
function useFocusTrap(root: { current: HTMLElement | null }, first: () => HTMLElement | undefined) {
    useLayoutEffect(() => {
        const before = document.activeElement as HTMLElement | null;
        (first() ?? focusables(root.current)[0])?.focus();
        return () => {
            if (before && before.isConnected) before.focus();
        };
    }, []);
    return (event: KeyboardEvent) => {
        if (event.key !== "Tab") return;
        const items = focusables(root.current);
        if (items.length === 0) return;
        const at = items.indexOf(document.activeElement as HTMLElement);
        const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at === items.length - 1 ? 0 : at + 1;
        event.preventDefault();
        items[next].focus();
    };
}

export interface MenuItem {
    label: string;
    // Spoken in place of the label when the label alone would be ambiguous.
    ariaLabel?: string;
    disabled?: boolean;
    run: () => void;
}

// A context menu of buttons: the first item takes focus, arrows move between items, Escape or
// Tab closes it, a click outside closes it.
export function Menu({ label, items, onClose }: { label: string; items: MenuItem[]; onClose: () => void }) {
    const root = useRef<HTMLDivElement>(null);
    useLayoutEffect(() => {
        const before = document.activeElement as HTMLElement | null;
        focusables(root.current)[0]?.focus();
        const outside = (event: Event) => {
            if (root.current && !root.current.contains(event.target as Node)) onClose();
        };
        document.addEventListener("pointerdown", outside, true);
        return () => {
            document.removeEventListener("pointerdown", outside, true);
            if (before && before.isConnected) before.focus();
        };
    }, []);
    const onKeyDown = (event: KeyboardEvent) => {
        const list = focusables(root.current);
        const at = list.indexOf(document.activeElement as HTMLElement);
        if (event.key === "Escape" || event.key === "Tab") {
            event.preventDefault();
            onClose();
        } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            const step = event.key === "ArrowDown" ? 1 : -1;
            list[(at + step + list.length) % list.length]?.focus();
        }
    };
    return (
        <div class="context-menu" role="menu" aria-label={label} ref={root} onKeyDown={onKeyDown}>
            {items.map((item) => (
                <button
                    key={item.label}
                    type="button"
                    role="menuitem"
                    aria-label={item.ariaLabel}
                    disabled={item.disabled}
                    onClick={() => {
                        onClose();
                        item.run();
                    }}
                >
                    {item.label}
                </button>
            ))}
        </div>
    );
}

// Whether a key press asks for an element's context menu: the menu key or Shift+F10.
export function isMenuKey(event: KeyboardEvent): boolean {
    return event.key === "ContextMenu" || (event.shiftKey && event.key === "F10");
}

function Dialog({ title, children, onCancel }: { title: string; children: ComponentChildren; onCancel: () => void }) {
    const root = useRef<HTMLDialogElement>(null);
    // The safe answer takes focus first: Enter right away never destroys anything.
    const trap = useFocusTrap(root, () => root.current?.querySelector<HTMLElement>("[data-cancel]") ?? undefined);
    return (
        <dialog
            open
            class="confirm-dialog"
            aria-modal="true"
            aria-labelledby="confirm-title"
            ref={root}
            onKeyDown={(event) => {
                if (event.key === "Escape") {
                    event.preventDefault();
                    onCancel();
                } else trap(event);
            }}
        >
            <h3 id="confirm-title">{title}</h3>
            {children}
        </dialog>
    );
}

function WorkspaceRemovalChoice({ config, id, name, count }: { config: AppConfig; id: string; name: string; count: number }) {
    const controller = useController();
    const others = config.workspaces.filter((w) => w.id !== id);
    const [target, setTarget] = useState(others[0]?.id ?? "");
    const total = config.services.length;
    const services = servicesOf(config, id);
    return (
        <>
            <p>{t("removeWorkspace.text", { name, count })}</p>
            <label>
                {t("removeWorkspace.moveTo")}
                <select value={target} onChange={(event) => setTarget(event.currentTarget.value)}>
                    {others.map((w) => (
                        <option key={w.id} value={w.id}>
                            {w.name}
                        </option>
                    ))}
                </select>
            </label>
            <div class="dialog-actions">
                <button type="button" onClick={() => void controller.confirm({ moveTo: target })}>
                    {t("removeWorkspace.move")}
                </button>
                <button
                    type="button"
                    class="danger"
                    disabled={services.length >= total}
                    onClick={() => void controller.confirm({ removeServices: true })}
                >
                    {t("removeWorkspace.removeWithData")}
                </button>
                <button type="button" data-cancel onClick={() => controller.cancelConfirmation()}>
                    {t("dialog.cancel")}
                </button>
            </div>
        </>
    );
}

// Before the user's Hibernate or Cold All drops text typed into a service. "Keep" (the safe
// answer, and Escape) leaves those services running.
export function DiscardDialog({ question }: { question: DiscardQuestion }) {
    const controller = useController();
    const keep = () => void controller.answerDiscard(false);
    return (
        <Dialog title={t("discard.title", { names: nameList(question.names) })} onCancel={keep}>
            <p>
                {t(question.all ? "discard.textAll" : "discard.textOne")}
            </p>
            <ul class="discard-list">
                {question.names.map((name, index) => (
                    <li key={question.ids[index]}>{name}</li>
                ))}
            </ul>
            <div class="dialog-actions">
                <button type="button" class="danger" onClick={() => void controller.answerDiscard(true)}>
                    {t("discard.discard")}
                </button>
                <button type="button" data-cancel onClick={keep}>
                    {t("discard.keep")}
                </button>
            </div>
        </Dialog>
    );
}

// The question the controller is asking, if any.
export function ConfirmationDialog({ question, config }: { question: Confirmation; config: AppConfig }) {
    const controller = useController();
    const cancel = () => controller.cancelConfirmation();
    if (question.kind === "remove-workspace") {
        return (
            <Dialog title={t("removeWorkspace.title", { name: question.name })} onCancel={cancel}>
                <WorkspaceRemovalChoice config={config} id={question.id} name={question.name} count={question.serviceCount} />
            </Dialog>
        );
    }
    const [title, text, yes] =
        question.kind === "remove-service"
            ? [
                  t("removeService.title", { name: question.name }),
                  t("removeService.text", { name: question.name }),
                  t("removeService.remove"),
              ]
            : [
                  t("import.title"),
                  t("import.text", {
                      workspaces: question.config.workspaces.length,
                      services: question.config.services.length,
                  }),
                  t("import.replace"),
              ];
    return (
        <Dialog title={title} onCancel={cancel}>
            <p>{text}</p>
            <div class="dialog-actions">
                <button type="button" class={question.kind === "remove-service" ? "danger" : undefined} onClick={() => void controller.confirm()}>
                    {yes}
                </button>
                <button type="button" data-cancel onClick={cancel}>
                    {t("dialog.cancel")}
                </button>
            </div>
        </Dialog>
    );
}
