import { describe, expect, it, vi } from "vitest";
import { builtInProfile } from "../src/profile";
import { unsavedNotice } from "../src/store/persistence";
import { DEFAULT_BOUNDS } from "../src/store/viewport";
import { FakeBridge, STORAGE, profileWith, settle } from "./support/fakeBridge";
import {
    bridge,
    controller,
    entry,
    keys,
    lifecycle,
    makeShell,
    saveAgain,
    sizeObserver,
    START_UP_CALLS,
    startShell as started,
    store,
    svc,
    T0,
    useFakeClock,
} from "./support/shell";

// The page's start-up: what it asks the host, in which order, and what a failure leaves.

useFakeClock();

describe("start-up", () => {
    it("loads the configuration, the storage places and sends the badge, in that order", async () => {
        const config = profileWith((c) => {
            c.services[0].unreadCount = 2;
            c.services[4].unreadCount = 5;
            c.activeWorkspaceId = "personal";
        });
        makeShell(config);
        expect(controller.state.loading).toBe(true);
        await controller.start();

        expect(bridge.commands()).toEqual(START_UP_CALLS);
        expect(bridge.callsOf("set_app_badge")[0].args).toEqual({ count: 7 });
        expect(controller.state.config).toEqual(config);
        expect(controller.state.storage).toEqual(STORAGE);
        expect(controller.state.loading).toBe(false);
        expect(controller.state.errorText).toBe("");
        expect([...controller.state.lifecycles.keys()]).toEqual(config.services.map((s) => s.id));
        for (const e of controller.state.lifecycles.values()) expect(e).toEqual({ lifecycle: "cold", lastActiveAt: 0 });
    });

    it("opens the active service when launchServicesOnStart is set", async () => {
        makeShell(profileWith((c) => (c.settings.launchServicesOnStart = true)));
        await controller.start();

        expect(bridge.commands()).toEqual([
            "color_scheme",
            "load_config",
            "storage_locations",
            "live_services",
            "set_app_badge",
            "show_service",
            "save_config",
            "load_preferences",
            "start_at_login",
        ]);
        expect(bridge.callsOf("show_service")[0].args).toEqual({
            launch: {
                id: "gmail-work",
                name: "Gmail Work",
                url: "https://mail.google.com",
                bounds: { ...DEFAULT_BOUNDS },
            },
        });
        expect(lifecycle("gmail-work")).toBe("active");
    });

    it("without the bridge works on the built-in profile and sends nothing", async () => {
        makeShell(builtInProfile(), { bridge: null });
        const spy = new FakeBridge(); // never installed: a call would be recorded here
        await controller.start();

        expect(controller.state.config).toEqual(builtInProfile());
        expect(controller.state.storage).toBeNull();
        expect(controller.state.errorText).toBe("");
        controller.setWarmLimit("3");

        await controller.openService(svc("slack-work"));
        expect(entry("slack-work")).toEqual({
            lifecycle: "active",
            lastActiveAt: T0,
            lastRuntime: {
                id: "slack-work",
                label: "browser-preview-slack-work",
                status: "active-browser-preview",
                coldStart: true,
                dataDir: "browser preview mode",
                timestampMs: T0,
            },
        });
        await controller.openService(svc("outlook-work"));
        expect(entry("slack-work")?.lastRuntime).toMatchObject({ status: "warm-hidden", coldStart: false });
        // Opening a warm service again is no cold start.
        await controller.openService(svc("slack-work"));
        expect(entry("slack-work")?.lastRuntime).toMatchObject({ status: "active-browser-preview", coldStart: false });
        await controller.hibernateService("outlook-work");
        expect(entry("outlook-work")?.lastRuntime).toMatchObject({ status: "cold", label: "browser-preview-outlook-work" });
        expect(spy.calls).toEqual([]);
    });

    it.each(["load_config", "storage_locations", "set_app_badge"] as const)(
        "a failing %s leaves the built-in profile, says so and never saves",
        async (command) => {
            const stored = profileWith((c) => {
                c.services[0].name = "My Mail";
                c.settings.launchServicesOnStart = true;
            });
            makeShell(stored);
            bridge.fail(command, `failed to ${command}: disk on fire`);
            const viewport = document.createElement("div");
            controller.viewportRef(viewport);
            await controller.start();

            const notice = unsavedNotice(`failed to ${command}: disk on fire`);
            expect(controller.state.errorText).toBe(notice);
            expect(controller.state.errorText.startsWith(`failed to ${command}: disk on fire`)).toBe(true);
            expect(controller.state.config).toEqual(builtInProfile());
            expect(controller.state.loading).toBe(false);
            expect(lifecycle("gmail-work")).toBe("cold");
            expect(sizeObserver.watched).toEqual([viewport]);
            expect(bridge.commands()).not.toContain("show_service");

            // The user keeps working in memory; the stored configuration is never replaced.
            await controller.openService(svc("slack-work"));
            expect(lifecycle("slack-work")).toBe("active");
            controller.setKeepWarm("outlook-work", true);
            await saveAgain();
            expect(bridge.commands()).not.toContain("save_config");
            expect(controller.state.errorText).toBe(notice);
        },
    );

    it("a failing open on start is no start-up failure: it is shown and saving stays on", async () => {
        makeShell(profileWith((c) => (c.settings.launchServicesOnStart = true)));
        bridge.fail("show_service", "failed to create service webview: no display");
        await controller.start();

        expect(controller.state.errorText).toBe("failed to create service webview: no display");
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "error", error: "failed to create service webview: no display" });
        await saveAgain();
        expect(bridge.commands()).toContain("save_config");
    });

    it("ensureLifecycles adds missing entries and leaves the others, also of ids no longer in use", async () => {
        await started();
        store.setLifecycle("gone", "warm");
        store.setLifecycle("slack-work", "active");
        const gone = entry("gone");
        const slack = entry("slack-work");
        // The configuration changes under the page when the file is changed by someone else.
        const next = profileWith((c) => c.services.push({ ...c.services[0], id: "new-one" }));
        bridge.emit("config-file-changed", { config: next, error: "" });
        store.ensureLifecycles();
        expect(entry("gone")).toBe(gone);
        expect(entry("gone")).toEqual({ lifecycle: "warm", lastActiveAt: 0 });
        expect(entry("slack-work")).toBe(slack);
        expect(entry("slack-work")).toEqual({ lifecycle: "active", lastActiveAt: 0 });
        expect(entry("new-one")).toEqual({ lifecycle: "cold", lastActiveAt: 0 });
    });

    it("teardown removes the key handler, the observer and every idle timer", async () => {
        await started();
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        // Gmail's idle timer, and no other.
        expect(vi.getTimerCount()).toBe(1);

        controller.dispose();
        expect(sizeObserver.disconnects).toBeGreaterThan(0);
        expect(vi.getTimerCount()).toBe(0);
        await vi.advanceTimersByTimeAsync(60_000);
        expect(bridge.commands()).not.toContain("hibernate_service");
        bridge.calls.length = 0;
        keys.dispatchEvent(Object.assign(new Event("keydown"), { key: "1", ctrlKey: true }));
        await settle();
        expect(bridge.calls).toEqual([]);
    });
});
