import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellController } from "../src/controller";
import { builtInProfile } from "../src/profile";
import { PERMISSION_QUERY, notificationBody } from "../src/notifications";
import type { AppConfig } from "../src/types";
import { FakeBridge, profileWith, settle } from "./support/fakeBridge";

let bridge: FakeBridge;
let controller: ShellController;
let keys: EventTarget;

async function started(config: AppConfig = builtInProfile()) {
    bridge = new FakeBridge(config).install();
    keys = new EventTarget();
    controller = new ShellController({ keyTarget: keys });
    await controller.start();
    bridge.calls.length = 0;
}

// Sends a key press to the page's key handler; answers whether its default was prevented.
async function press(key: string, modifiers: { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean }) {
    const event = new KeyboardEvent("keydown", { key, cancelable: true, ...modifiers });
    keys.dispatchEvent(event);
    await settle();
    return event.defaultPrevented;
}

afterEach(() => {
    controller?.dispose();
    FakeBridge.remove();
    vi.unstubAllGlobals();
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
