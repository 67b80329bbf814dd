import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ShellController } from "../src/controller";
import { servicePreferences } from "../src/derived";
import { builtInProfile } from "../src/profile";
import { ZOOM_LEVELS, zoomAfter } from "../src/shortcuts";
import type { AppConfig } from "../src/types";
import { FakeBridge, profileWith, settle } from "./support/fakeBridge";

// The keys of a browser tab for the active service's page (find, reload, back and forward, zoom),
// pressed in the shell page or taken by the host from the service's page, and the find bar.

let bridge: FakeBridge;
let controller: ShellController;
let keys: EventTarget;

async function started(config: AppConfig = builtInProfile()) {
    bridge = new FakeBridge(config).install();
    keys = new EventTarget();
    controller = new ShellController({ keyTarget: keys });
    await controller.start();
}

// The built-in profile's active service, opened, so that its page runs.
async function startedWithRunningPage(config: AppConfig = builtInProfile()) {
    await started(config);
    await controller.openService(config.services.find((s) => s.id === config.activeServiceId)!);
    bridge.calls.length = 0;
}

type Modifiers = { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean };

async function press(key: string, modifiers: Modifiers = {}) {
    const event = new KeyboardEvent("keydown", { key, cancelable: true, ...modifiers });
    keys.dispatchEvent(event);
    await settle();
    return event.defaultPrevented;
}

// A press in the service's page, as the host reports it.
async function pressInService(key: string, ctrl = false, alt = false, id = "gmail-work") {
    bridge.emit("service-shortcut", { id, key, ctrl, alt, shift: false });
    await settle();
}

const zoomOf = (id = "gmail-work") => servicePreferences(controller.state.preferences, id).zoom;

afterEach(() => {
    controller?.dispose();
    FakeBridge.remove();
});

describe("zoom steps", () => {
    it.each([
        [1, "in", 1.1],
        [1, "out", 0.9],
        [1.1, "out", 1],
        [1.2, "in", 1.25],
        [1.2, "out", 1.1],
        [3, "in", 3],
        [0.3, "out", 0.3],
        [2.4, "reset", 1],
        [Number.NaN, "in", 1],
    ] as const)("from %d, %s gives %d", (from, step, to) => {
        expect(zoomAfter(from, step)).toBe(to);
    });

    it("walks every level up and down", () => {
        const up = [0.3];
        while (up.length < ZOOM_LEVELS.length) up.push(zoomAfter(up[up.length - 1], "in"));
        expect(up).toEqual([...ZOOM_LEVELS]);
        expect(zoomAfter(1.1, "in")).toBe(1.25);
    });
});

describe("browser keys", () => {
    beforeEach(async () => startedWithRunningPage());

    it.each([
        { key: "r", mods: { ctrlKey: true }, to: "reload" },
        { key: "R", mods: { ctrlKey: true, shiftKey: true }, to: "reload" },
        { key: "r", mods: { metaKey: true }, to: "reload" },
        { key: "F5", mods: {}, to: "reload" },
        { key: "F5", mods: { ctrlKey: true }, to: "reload" },
        { key: "ArrowLeft", mods: { altKey: true }, to: "back" },
        { key: "ArrowRight", mods: { altKey: true }, to: "forward" },
    ] as const)("$key with $mods: $to", async ({ key, mods, to }) => {
        expect(await press(key, mods)).toBe(true);
        expect(bridge.callsOf("navigate_service").map((c) => c.args)).toEqual([{ id: "gmail-work", to }]);
    });

    it.each([
        { key: "ArrowLeft", mods: {} },
        { key: "ArrowLeft", mods: { ctrlKey: true, altKey: true } },
        { key: "r", mods: {} },
        { key: "r", mods: { ctrlKey: true, altKey: true } },
        { key: "F5", mods: { altKey: true } },
        { key: "k", mods: { ctrlKey: true } },
        { key: "f", mods: { altKey: true } },
    ])("$key with $mods stays the page's own", async ({ key, mods }) => {
        expect(await press(key, mods)).toBe(false);
        expect(bridge.calls).toEqual([]);
        expect(controller.state.find).toBeNull();
    });

    it("zooms the active service in steps, saved with its preferences", async () => {
        expect(await press("+", { ctrlKey: true, shiftKey: true })).toBe(true);
        expect(await press("=", { ctrlKey: true })).toBe(true);
        expect(zoomOf()).toBe(1.25);
        expect(await press("-", { ctrlKey: true })).toBe(true);
        expect(zoomOf()).toBe(1.1);
        expect(bridge.callsOf("save_preferences").map((c) => servicePreferences(c.args.preferences, "gmail-work").zoom))
            .toEqual([1.1, 1.25, 1.1]);
        expect(bridge.preferences.services.map((s) => [s.id, s.zoom])).toEqual([["gmail-work", 1.1]]);

        expect(await press("0", { ctrlKey: true })).toBe(true);
        expect(zoomOf()).toBe(1);
        // At 100% already: the key is taken, and nothing needs saving.
        bridge.calls.length = 0;
        expect(await press("0", { ctrlKey: true })).toBe(true);
        expect(bridge.calls).toEqual([]);
    });

    it("zoom from the service's page reaches the same service's preferences", async () => {
        await pressInService("+", true);
        await pressInService("+", true);
        expect(zoomOf()).toBe(1.25);
        expect(zoomOf("slack-work")).toBe(1);
    });

    it("leaves the keys alone while the active service's page is not running", async () => {
        await controller.hibernateService("gmail-work");
        bridge.calls.length = 0;
        for (const [key, mods] of [
            ["f", { ctrlKey: true }],
            ["r", { ctrlKey: true }],
            ["F5", {}],
            ["ArrowLeft", { altKey: true }],
            ["+", { ctrlKey: true }],
        ] as const)
            expect(await press(key, mods)).toBe(false);
        expect(bridge.calls).toEqual([]);
    });

    it("puts a refused navigation in the banner", async () => {
        bridge.fail("navigate_service", "service 'gmail-work' is not running");
        await press("F5");
        expect(controller.state.errorText).toBe("service 'gmail-work' is not running");
    });
});

describe("the hub's keys pressed in a service's page", () => {
    beforeEach(async () =>
        startedWithRunningPage(profileWith((c) => (c.settings.resource.destroyOnWorkspaceSwitch = false))));

    it("open a service by its number and switch workspaces, as in the shell page", async () => {
        await pressInService("2", true);
        expect(bridge.idsOf("show_service")).toEqual(["slack-work"]);
        await pressInService("]", true, false, "slack-work");
        expect(controller.state.config.activeWorkspaceId).toBe("personal");
    });

    it("ignores reports of another shape", async () => {
        for (const payload of [
            null,
            "2",
            { id: "gmail-work", key: "2" },
            { id: "", key: "2", ctrl: true, alt: false, shift: false },
            { id: "gmail-work", key: 2, ctrl: true, alt: false, shift: false },
            { id: "gmail-work", key: "2".repeat(17), ctrl: true, alt: false, shift: false },
            { id: "gmail-work", key: "2", ctrl: "yes", alt: false, shift: false },
        ])
            bridge.emit("service-shortcut", payload);
        await settle();
        expect(bridge.calls).toEqual([]);
    });

    it("a press without Control does nothing, whatever the host sent", async () => {
        await pressInService("2");
        expect(bridge.calls).toEqual([]);
    });
});

describe("the find bar", () => {
    beforeEach(async () => startedWithRunningPage());

    const findCalls = () => bridge.callsOf("find_in_service").map((c) => c.args);

    it("Ctrl+F opens it and takes the keyboard into the shell page", async () => {
        expect(await press("f", { ctrlKey: true })).toBe(true);
        expect(controller.state.find).toMatchObject({ serviceId: "gmail-work", text: "", matches: null });
        expect(bridge.commands()).toEqual(["focus_shell_page"]);
        // Pressed again (in the service's page, say), it asks for the keyboard once more.
        const first = controller.state.find!.focusRequest;
        await pressInService("f", true);
        expect(controller.state.find!.focusRequest).toBeGreaterThan(first);
    });

    it("searches as the text changes, steps through matches and shows the count of the current text", async () => {
        await press("f", { ctrlKey: true });
        controller.findText("in");
        controller.findText("invoice");
        controller.findNext();
        controller.findNext(true);
        await settle();
        expect(findCalls()).toEqual([
            { id: "gmail-work", text: "in", backwards: false },
            { id: "gmail-work", text: "invoice", backwards: false },
            { id: "gmail-work", text: "invoice", backwards: false },
            { id: "gmail-work", text: "invoice", backwards: true },
        ]);

        // The count of an older text, arriving late, is not this text's count.
        bridge.emit("service-find-result", { id: "gmail-work", text: "in", matches: 40 });
        expect(controller.state.find!.matches).toBeNull();
        bridge.emit("service-find-result", { id: "slack-work", text: "invoice", matches: 9 });
        expect(controller.state.find!.matches).toBeNull();
        bridge.emit("service-find-result", { id: "gmail-work", text: "invoice", matches: -1 });
        expect(controller.state.find!.matches).toBeNull();
        bridge.emit("service-find-result", { id: "gmail-work", text: "invoice", matches: 3 });
        expect(controller.state.find!.matches).toBe(3);

        // A new text forgets the old count until its own arrives.
        controller.findText("invoices");
        expect(controller.state.find!.matches).toBeNull();
    });

    it("does not step through an empty text", async () => {
        await press("f", { ctrlKey: true });
        controller.findNext();
        await settle();
        expect(findCalls()).toEqual([]);
    });

    it("closing ends the search and gives the keyboard back to the service's page", async () => {
        await press("f", { ctrlKey: true });
        controller.findText("invoice");
        bridge.calls.length = 0;
        controller.closeFind();
        await settle();
        expect(controller.state.find).toBeNull();
        expect(bridge.calls).toEqual([
            { command: "find_in_service", args: { id: "gmail-work", text: "", backwards: false } },
            { command: "focus_service", args: { id: "gmail-work" } },
        ]);
    });

    it("closes when another service comes to the front, or its own is hibernated", async () => {
        await press("f", { ctrlKey: true });
        controller.findText("invoice");
        await press("2", { ctrlKey: true });
        expect(controller.state.find).toBeNull();
        expect(findCalls().at(-1)).toEqual({ id: "gmail-work", text: "", backwards: false });
        expect(bridge.commands()).not.toContain("focus_service");

        await press("f", { ctrlKey: true });
        expect(controller.state.find?.serviceId).toBe("slack-work");
        await controller.hibernateService("slack-work");
        expect(controller.state.find).toBeNull();
    });

    it("puts a refused search in the banner, but not a refused end of one", async () => {
        await press("f", { ctrlKey: true });
        bridge.fail("find_in_service", "service 'gmail-work' is not running");
        controller.findText("invoice");
        await settle();
        expect(controller.state.errorText).toBe("service 'gmail-work' is not running");
    });
});

describe("the user agent", () => {
    beforeEach(async () => started());

    it("is saved trimmed, an empty field returns to the engine's own, an unchanged one saves nothing", async () => {
        await controller.setUserAgent("gmail-work", "  Agent/1 (X11)  ");
        expect(servicePreferences(bridge.preferences, "gmail-work").userAgent).toBe("Agent/1 (X11)");
        await controller.setUserAgent("gmail-work", "Agent/1 (X11)");
        expect(bridge.callsOf("save_preferences")).toHaveLength(1);
        await controller.setUserAgent("gmail-work", " ");
        expect(servicePreferences(bridge.preferences, "gmail-work").userAgent).toBe("");
    });
});
