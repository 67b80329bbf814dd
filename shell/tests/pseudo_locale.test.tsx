import { cleanup, fireEvent } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CATALOGUE as wellKnownApps } from "../src/catalogue";
import { chooseLanguage, setCatalogue } from "../src/i18n";
import type { AppConfig } from "../src/types";
import { profileWith, settle, STORAGE } from "./support/fakeBridge";
import { PSEUDO_CLOSE, PSEUDO_OPEN, pseudoCatalogue } from "./support/pseudo";
import { bridge, controller, press, stopShell, store } from "./support/shell";
import { mountShell } from "./support/view";

// The page drawn in a made-up language (every catalogue message accented and put between ⟦ and
// ⟧) shows English only where a text bypassed the catalogue: every visible text (text nodes,
// tooltips, accessible names, placeholders) of the main views and dialogs is checked for words
// that are neither a catalogue message nor the user's own data.

const VISIBLE_ATTRIBUTES = ["title", "aria-label", "placeholder", "alt", "aria-description", "aria-valuetext"];

// Every text the user put into the configuration (names, addresses, colours, ids), and what
// the test's fake host reports as data: these are shown as they are, in any language.
function dataOf(value: unknown, into: string[] = []): string[] {
    if (typeof value === "string") into.push(value);
    else if (Array.isArray(value)) for (const item of value) dataOf(item, into);
    else if (value && typeof value === "object") for (const item of Object.values(value)) dataOf(item, into);
    return into;
}

const PRODUCT = ["Corvane", "CV"];
const HOST_DATA = ["report.pdf", "connection reset", "failed to write config: disk full", "a stray line in workspaces.json"];

function visibleTexts(root: Element): string[] {
    const texts: string[] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.nodeValue ?? "");
    for (const element of [root, ...root.querySelectorAll("*")])
        for (const name of VISIBLE_ATTRIBUTES) {
            const value = element.getAttribute(name);
            if (value !== null) texts.push(value);
        }
    return texts;
}

// The texts of `root` that hold words from outside the catalogue and the data.
function bypassing(root: Element, config: AppConfig): string[] {
    const data = [...dataOf(config), ...dataOf(STORAGE), ...wellKnownApps.flatMap((app) => [app.name, app.url]), ...PRODUCT, ...HOST_DATA]
        .filter((text) => text.length > 0)
        .sort((a, b) => b.length - a.length);
    const message = new RegExp(`${PSEUDO_OPEN}[^${PSEUDO_OPEN}${PSEUDO_CLOSE}]*${PSEUDO_CLOSE}`, "g");
    return visibleTexts(root).filter((text) => {
        let rest = text;
        // Messages may hold others (a list of names in a question): innermost first.
        for (let before = ""; before !== rest; ) {
            before = rest;
            rest = rest.replace(message, " ");
        }
        for (const value of data) rest = rest.split(value).join(" ");
        return /[A-Za-z]{2,}/.test(rest);
    });
}

function config(): AppConfig {
    return controller.state.config;
}

beforeEach(() => setCatalogue("en", pseudoCatalogue()));
afterEach(() => {
    cleanup();
    stopShell();
    chooseLanguage("en");
});

describe("the page in a made-up language", () => {
    it("shows no English outside the catalogue in the sidebar, toolbar, viewport and inspector", async () => {
        const profile = profileWith((c) => {
            c.services[0]!.unreadCount = 3;
            c.settings.launchServicesOnStart = true;
        });
        const root = await mountShell(profile);
        const first = config().services[0]!;
        const other = config().services[1]!;
        // A decision remembered, another question waiting, the page zoomed.
        bridge.emit("permission-requested", { id: first.id, requestId: 1, kind: "media" });
        await settle();
        await controller.answerPrompt(controller.state.prompts[0]!, true);
        bridge.emit("permission-requested", { id: first.id, requestId: 2, kind: "notifications" });
        bridge.emit("service-download", { id: first.id, download: 1, state: "started", fileName: "report.pdf" });
        bridge.emit("service-download", { id: first.id, download: 1, state: "progress", received: 50, total: 0 });
        bridge.emit("service-download", { id: first.id, download: 2, state: "finished", fileName: "report.pdf" });
        bridge.emit("service-download", { id: first.id, download: 3, state: "failed", reason: "connection reset" });
        bridge.emit("service-activity", {
            id: other.id,
            unsavedInput: true,
            camera: false,
            microphone: false,
            screen: false,
            playingAudio: false,
        });
        await controller.openService(other);
        await controller.openService(first);
        await press("+", { ctrlKey: true });
        await press("f", { ctrlKey: true });
        controller.findText("invoice");
        bridge.emit("service-find-result", { id: first.id, text: "invoice", matches: 2 });
        bridge.emit("config-file-changed", { config: null, error: "a stray line in workspaces.json" });
        store.showError("failed to write config: disk full");
        await settle();
        // The form's catalogue list opens as a name is typed.
        fireEvent.input(root.querySelector(".compact-form input")!, { target: { value: "Sl" } });
        await settle();

        expect(root.querySelector(".find-bar")).not.toBeNull();
        expect(root.querySelector(".decisions")).not.toBeNull();
        expect(root.querySelector(".inspector")?.textContent).toContain("110%");
        expect(root.querySelector(".permission-prompt")).not.toBeNull();
        expect(root.querySelector(".catalogue")).not.toBeNull();
        expect(bypassing(root, config())).toEqual([]);
    });

    it("shows no English outside the catalogue in the menus and dialogs", async () => {
        const root = await mountShell();
        const [first, second] = config().services;
        const checks: [string, string, () => Promise<void> | void][] = [
            ["the service menu", ".context-menu", () => fireEvent.contextMenu(root.querySelector(`[data-service-id="${first!.id}"]`)!)],
            ["the workspace menu", ".context-menu", () => fireEvent.contextMenu(root.querySelector(".workspace-tabs button")!)],
            ["the tab's rename field", ".tab-rename", () => fireEvent.dblClick(root.querySelector(".workspace-tabs button")!)],
            ["removing a service", ".confirm-dialog", () => controller.askRemoveService(first!.id)],
            ["removing a workspace", ".confirm-dialog", () => controller.askRemoveWorkspace(config().workspaces[0]!.id)],
            [
                "importing a configuration",
                ".confirm-dialog",
                () => {
                    bridge.handlers.import_config = () => profileWith(() => {});
                    return controller.importConfig();
                },
            ],
            [
                "discarding typed text",
                ".confirm-dialog",
                async () => {
                    for (const service of [first!, second!]) {
                        await controller.openService(service);
                        bridge.emit("service-activity", {
                            id: service.id,
                            unsavedInput: true,
                            camera: false,
                            microphone: false,
                            screen: false,
                            playingAudio: false,
                        });
                    }
                    void controller.coldAll();
                },
            ],
        ];
        for (const [scene, shown, act] of checks) {
            await act();
            await settle();
            expect(root.querySelector(shown), scene).not.toBeNull();
            expect(bypassing(root, config()), scene).toEqual([]);
            if (controller.state.confirmation) controller.cancelConfirmation();
            if (controller.state.discardQuestion) await controller.answerDiscard(false);
            fireEvent.keyDown(document.activeElement ?? root, { key: "Escape" });
            await settle();
        }
        expect(root.querySelector(".confirm-dialog")).toBeNull();
    });

    it("shows no English outside the catalogue for a page that died and while loading", async () => {
        const root = await mountShell();
        const first = config().services[0]!;
        await controller.openService(first);
        bridge.emit("service-process-ended", { id: first.id, reason: "crashed", memoryLimitMiB: 0 });
        await settle();
        expect(root.querySelector(".stopped-panel")).not.toBeNull();
        expect(bypassing(root, config())).toEqual([]);

        store.writer("loading")({ loading: true });
        await settle();
        expect(root.querySelector(".viewport .empty-state")).not.toBeNull();
        expect(bypassing(root, config())).toEqual([]);
    });

    it("finds a text that bypasses the catalogue", async () => {
        const root = await mountShell();
        root.querySelector(".toolbar")!.append(Object.assign(document.createElement("button"), { textContent: "Hibernate" }));
        expect(bypassing(root, config())).toEqual(["Hibernate"]);
    });
});
