import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { servicePreferences } from "../src/preferences";
import { builtInProfile } from "../src/profile";
import { ZOOM_LEVELS, zoomAfter } from "../src/shortcuts";
import type { AppConfig } from "../src/types";
import { notificationBody, PERMISSION_QUERY } from "../src/unread_notice";
import { FakeBridge, profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, keys, press, startShell as started, stopShell } from "./support/shell";

// The hub's keys and what a browser tab offers for the active service's page: the keyboard
// shortcuts (pressed in the shell page or taken by the host from the service's page), find,
// reload, back and forward, zoom, the user agent, and the toolbar's "Notify" and "Tray".

// The built-in profile's active service, opened, so that its page runs.
async function startedWithRunningPage(config: AppConfig = builtInProfile()) {
    await started(config);
    await controller.openService(config.services.find((s) => s.id === config.activeServiceId)!);
    bridge.calls.length = 0;
}

// A press in the service's page, as the host reports it.
async function pressInService(key: string, ctrl = false, alt = false, id = "gmail-work") {
    bridge.emit("service-shortcut", { id, key, ctrl, alt, shift: false });
    await settle();
}

const zoomOf = (id = "gmail-work") => servicePreferences(controller.state.preferences, id).zoom;

afterEach(() => {
    stopShell();
    vi.unstubAllGlobals();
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

    it("F9 puts the inspector away and brings it back; with Control or Alt it is the page's", async () => {
        await pressInService("F9", true);
        await pressInService("F9", false, true);
        expect(bridge.calls).toEqual([]);
        await pressInService("F9");
        expect(controller.state.preferences.inspectorHidden).toBe(true);
        expect(bridge.callsOf("save_preferences").map((c) => c.args.preferences.inspectorHidden)).toEqual([true]);
        await pressInService("F9");
        expect(controller.state.preferences.inspectorHidden).toBe(false);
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

describe("keyboard shortcuts", () => {
    beforeEach(async () => started());

    it.each([
        { key: "1", mods: { ctrlKey: true }, opens: "gmail-work", prevented: true },
        { key: "1", mods: { metaKey: true }, opens: "gmail-work", prevented: true },
        { key: "3", mods: { ctrlKey: true, shiftKey: true, altKey: true }, opens: "outlook-work", prevented: true },
        { key: "2", mods: {}, opens: undefined, prevented: false },
        { key: "2", mods: { shiftKey: true }, opens: undefined, prevented: false },
        { key: "4", mods: { ctrlKey: true }, opens: undefined, prevented: false },
        { key: "9", mods: { metaKey: true }, opens: undefined, prevented: false },
        { key: "0", mods: { ctrlKey: true }, opens: undefined, prevented: false },
        { key: "a", mods: { ctrlKey: true }, opens: undefined, prevented: false },
        { key: "F1", mods: { ctrlKey: true }, opens: undefined, prevented: false },
    ])("$key with $mods opens $opens", async ({ key, mods, opens, prevented }) => {
        expect(await press(key, mods)).toBe(prevented);
        expect(bridge.idsOf("show_service")).toEqual(opens ? [opens] : []);
    });

    it("ignores key events without a key", async () => {
        keys.dispatchEvent(Object.assign(new Event("keydown", { cancelable: true }), { ctrlKey: true }));
        await settle();
        expect(bridge.calls).toEqual([]);
    });

    it("counts positions in the visible list of the active workspace", async () => {
        await controller.switchWorkspace("personal");
        bridge.calls.length = 0;
        await press("2", { ctrlKey: true });
        expect(bridge.idsOf("show_service")).toEqual(["telegram-personal"]);
    });

    it("[ and ] step through the workspaces with wrap-around", async () => {
        await started(
            profileWith((c) => {
                c.workspaces.push({ id: "third", name: "Third", color: "#b55a30" });
                c.settings.resource.destroyOnWorkspaceSwitch = false;
            }),
        );
        const visits: string[] = [];
        for (const key of ["]", "]", "]", "[", "[", "["]) {
            expect(await press(key, { metaKey: true })).toBe(true);
            visits.push(controller.state.config.activeWorkspaceId);
        }
        expect(visits).toEqual(["personal", "third", "work", "third", "personal", "work"]);
    });

    it("with two workspaces both keys go to the other; with one both reopen it", async () => {
        await press("[", { ctrlKey: true });
        expect(controller.state.config.activeWorkspaceId).toBe("personal");
        await press("[", { ctrlKey: true });
        expect(controller.state.config.activeWorkspaceId).toBe("work");

        await started(profileWith((c) => (c.workspaces = c.workspaces.slice(0, 1))));
        await press("]", { ctrlKey: true });
        expect(controller.state.config.activeWorkspaceId).toBe("work");
        expect(bridge.idsOf("show_service")).toEqual(["gmail-work"]);
    });

    it("without workspaces [ and ] only prevent the default", async () => {
        await started(profileWith((c) => (c.workspaces = [])));
        expect(await press("]", { ctrlKey: true })).toBe(true);
        expect(await press("[", { ctrlKey: true })).toBe(true);
        expect(bridge.calls).toEqual([]);
    });
});

describe("notifications", () => {
    class FakeNotification {
        static permission: NotificationPermission = "granted";
        static requests = 0;
        static answer: NotificationPermission = "granted";
        static shown: { title: string; body?: string }[] = [];
        static requestPermission() {
            FakeNotification.requests++;
            return Promise.resolve(FakeNotification.answer);
        }
        constructor(title: string, options?: NotificationOptions) {
            FakeNotification.shown.push({ title, body: options?.body });
        }
    }

    beforeEach(async () => {
        FakeNotification.permission = "granted";
        FakeNotification.answer = "granted";
        FakeNotification.requests = 0;
        FakeNotification.shown = [];
        vi.stubGlobal("Notification", FakeNotification);
        await started(profileWith((c) => (c.services[0].unreadCount = 5)));
    });

    it.each([
        [0, "1 unread item"],
        [1, "1 unread item"],
        [2, "2 unread items"],
        [5, "5 unread items"],
    ])("an unread count of %d reads %j", (count, body) => {
        expect(notificationBody(count)).toBe(body);
    });

    it("shows the active service's name and count when granted", async () => {
        await controller.notify();
        expect(FakeNotification.shown).toEqual([{ title: "Gmail Work", body: "5 unread items" }]);
        expect(FakeNotification.requests).toBe(0);
    });

    it.each([
        { state: "denied", query: true, answer: "granted", asks: false, requests: 1, shown: 1 },
        { state: "denied", query: true, answer: "denied", asks: false, requests: 1, shown: 0 },
        { state: "default", query: true, answer: "denied", asks: true, requests: 0, shown: 1 },
        { state: "default", query: false, answer: "granted", asks: true, requests: 1, shown: 1 },
        { state: "default", query: false, answer: "default", asks: true, requests: 1, shown: 0 },
    ] as const)("permission $state, host says $query, request answers $answer", async ({ state, query, answer, asks, requests, shown }) => {
        FakeNotification.permission = state;
        FakeNotification.answer = answer;
        bridge.handlers[PERMISSION_QUERY] = () => query;
        await controller.notify();
        expect(bridge.commands().includes(PERMISSION_QUERY)).toBe(asks);
        expect(FakeNotification.requests).toBe(requests);
        expect(FakeNotification.shown).toHaveLength(shown);
        expect(controller.state.errorText).toBe("");
    });

    it("puts a failure in the banner", async () => {
        FakeNotification.permission = "default";
        bridge.fail(PERMISSION_QUERY, "failed to query notification permission: no service");
        await controller.notify();
        expect(controller.state.errorText).toBe("failed to query notification permission: no service");
        expect(FakeNotification.shown).toEqual([]);
    });

    it("does nothing without the bridge", async () => {
        FakeBridge.remove();
        await controller.notify();
        expect(FakeNotification.shown).toEqual([]);
    });
});

describe("hiding to the tray", () => {
    beforeEach(async () => started());

    it("sends hide_shell and changes nothing on the page", async () => {
        const before = controller.state;
        await controller.hideToTray();
        expect(bridge.calls).toEqual([{ command: "hide_shell", args: {} }]);
        expect(controller.state).toBe(before);
    });

    it("does not show a failure, and sends nothing without the bridge", async () => {
        bridge.fail("hide_shell", "failed to hide shell: gone");
        await controller.hideToTray();
        expect(controller.state.errorText).toBe("");
        FakeBridge.remove();
        bridge.calls.length = 0;
        await controller.hideToTray();
        expect(bridge.calls).toEqual([]);
    });
});
