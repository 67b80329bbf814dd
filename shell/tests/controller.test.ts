import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_BOUNDS, ShellController, type SizeObserver, unsavedNotice } from "../src/controller";
import { activeService, coldCount, warmCount, withServicePreferences } from "../src/derived";
import { builtInProfile } from "../src/profile";
import type { ServiceDefinition } from "../src/types";
import { FakeBridge, STORAGE, hostRuntime, profileWith, settle } from "./support/fakeBridge";

const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);

let bridge: FakeBridge;
let controller: ShellController;

function svc(id: string): ServiceDefinition {
    const s = controller.state.config.services.find((x) => x.id === id);
    if (!s) throw new Error(`no service ${id}`);
    return s;
}

function entry(id: string) {
    return controller.state.lifecycles.get(id);
}

function lifecycle(id: string) {
    return entry(id)?.lifecycle;
}

// Puts a message in the banner the way the page does: a save that the host refuses.
async function showBanner(message: string): Promise<void> {
    const save = bridge.handlers.save_config;
    bridge.fail("save_config", message);
    await controller.saveConfig();
    bridge.handlers.save_config = save;
    bridge.calls.length = 0;
}

// Starts a controller against the fake host and forgets the start-up calls.
async function started(config = builtInProfile()): Promise<void> {
    bridge = new FakeBridge(config).install();
    controller = new ShellController({ keyTarget: new EventTarget() });
    await controller.start();
    bridge.calls.length = 0;
}

beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
});

afterEach(() => {
    controller?.dispose();
    FakeBridge.remove();
    vi.useRealTimers();
});

describe("start-up", () => {
    it("loads the configuration, the storage places and sends the badge, in that order", async () => {
        const config = profileWith((c) => {
            c.services[0].unreadCount = 2;
            c.services[4].unreadCount = 5;
            c.activeWorkspaceId = "personal";
        });
        bridge = new FakeBridge(config).install();
        controller = new ShellController({ keyTarget: new EventTarget() });
        expect(controller.state.loading).toBe(true);
        await controller.start();

        expect(bridge.commands()).toEqual([
            "load_config",
            "storage_locations",
            "live_services",
            "set_app_badge",
            "load_preferences",
        ]);
        expect(bridge.calls[3].args).toEqual({ count: 7 });
        expect(controller.state.config).toEqual(config);
        expect(controller.state.storage).toEqual(STORAGE);
        expect(controller.state.loading).toBe(false);
        expect(controller.state.errorText).toBe("");
        expect([...controller.state.lifecycles.keys()]).toEqual(config.services.map((s) => s.id));
        for (const e of controller.state.lifecycles.values()) expect(e).toEqual({ lifecycle: "cold", lastActiveAt: 0 });
    });

    it("opens the active service when launchServicesOnStart is set", async () => {
        bridge = new FakeBridge(profileWith((c) => (c.settings.launchServicesOnStart = true))).install();
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();

        expect(bridge.commands()).toEqual([
            "load_config",
            "storage_locations",
            "live_services",
            "set_app_badge",
            "show_service",
            "save_config",
            "load_preferences",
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
        FakeBridge.remove();
        const spy = new FakeBridge(); // never installed: a call would be recorded here
        controller = new ShellController({ keyTarget: new EventTarget() });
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
            bridge = new FakeBridge(stored).install();
            bridge.fail(command, `failed to ${command}: disk on fire`);
            const observed: Element[] = [];
            const observer: SizeObserver = { observe: (e) => observed.push(e), disconnect: () => {} };
            controller = new ShellController({ keyTarget: new EventTarget(), createSizeObserver: () => observer });
            const viewport = document.createElement("div");
            controller.setViewport(viewport);
            await controller.start();

            const notice = unsavedNotice(`failed to ${command}: disk on fire`);
            expect(controller.state.errorText).toBe(notice);
            expect(controller.state.errorText.startsWith(`failed to ${command}: disk on fire`)).toBe(true);
            expect(controller.state.config).toEqual(builtInProfile());
            expect(controller.state.loading).toBe(false);
            expect(controller.savesBlocked).toBe(true);
            expect(lifecycle("gmail-work")).toBe("cold");
            expect(observed).toEqual([viewport]);
            expect(bridge.commands()).not.toContain("show_service");

            // The user keeps working in memory; the stored configuration is never replaced.
            await controller.openService(svc("slack-work"));
            expect(lifecycle("slack-work")).toBe("active");
            controller.setKeepWarm("outlook-work", true);
            await controller.saveConfig();
            expect(bridge.commands()).not.toContain("save_config");
            expect(controller.state.errorText).toBe(notice);
        },
    );

    it("a failing open on start is no start-up failure: it is shown and saving stays on", async () => {
        bridge = new FakeBridge(profileWith((c) => (c.settings.launchServicesOnStart = true))).install();
        bridge.fail("show_service", "failed to create service webview: no display");
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();

        expect(controller.state.errorText).toBe("failed to create service webview: no display");
        expect(controller.savesBlocked).toBe(false);
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "error", error: "failed to create service webview: no display" });
        await controller.saveConfig();
        expect(bridge.commands()).toContain("save_config");
    });

    it("ensureLifecycles adds missing entries and leaves the others, also of ids no longer in use", async () => {
        await started();
        controller.setLifecycle("gone", "warm");
        controller.setLifecycle("slack-work", "active");
        const gone = entry("gone");
        const slack = entry("slack-work");
        // The configuration changes under the page only when it is loaded again.
        const next = profileWith((c) => c.services.push({ ...c.services[0], id: "new-one" }));
        bridge.handlers.load_config = () => structuredClone(next);
        await controller.startShell();
        controller.ensureLifecycles();
        expect(entry("gone")).toBe(gone);
        expect(entry("gone")).toEqual({ lifecycle: "warm", lastActiveAt: 0 });
        expect(entry("slack-work")).toBe(slack);
        expect(entry("slack-work")).toEqual({ lifecycle: "active", lastActiveAt: 0 });
        expect(entry("new-one")).toEqual({ lifecycle: "cold", lastActiveAt: 0 });
    });

    it("teardown removes the key handler, the observer and every idle timer", async () => {
        const keys = new EventTarget();
        const disconnect = vi.fn();
        bridge = new FakeBridge().install();
        controller = new ShellController({
            keyTarget: keys,
            createSizeObserver: () => ({ observe: () => {}, disconnect }),
        });
        await controller.start();
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        expect(controller.idleTimerIds).toEqual(["gmail-work"]);

        controller.dispose();
        expect(disconnect).toHaveBeenCalled();
        expect(controller.idleTimerIds).toEqual([]);
        await vi.advanceTimersByTimeAsync(60_000);
        expect(bridge.commands()).not.toContain("hibernate_service");
        bridge.calls.length = 0;
        keys.dispatchEvent(Object.assign(new Event("keydown"), { key: "1", ctrlKey: true }));
        await settle();
        expect(bridge.calls).toEqual([]);
    });
});

describe("the lifecycle table", () => {
    beforeEach(async () => started());

    it("an open goes through starting to active, then saves and enforces the limit", async () => {
        const held = bridge.hold("show_service");
        const opening = controller.openService(svc("slack-work"));
        await settle();
        expect(lifecycle("slack-work")).toBe("starting");
        expect(controller.state.config.activeServiceId).toBe("slack-work");
        expect(bridge.commands()).toEqual(["park_service", "show_service"]);

        vi.setSystemTime(T0 + 1000);
        held[0].release();
        await opening;
        expect(entry("slack-work")).toEqual({
            lifecycle: "active",
            lastActiveAt: T0 + 1000,
            lastRuntime: expect.objectContaining({ id: "slack-work", status: "active-cold", coldStart: true }),
        });
        expect(bridge.commands()).toEqual(["park_service", "show_service", "save_config"]);
        expect(bridge.callsOf("save_config")[0].args.config).toMatchObject({
            activeWorkspaceId: "work",
            activeServiceId: "slack-work",
        });
    });

    it("a failed open marks the service error, shows the message and saves nothing", async () => {
        await showBanner("old message");
        bridge.fail("show_service", "unsupported url scheme 'ftp'");
        await controller.openService(svc("whatsapp-personal"));
        expect(entry("whatsapp-personal")).toEqual({
            lifecycle: "error",
            lastActiveAt: 0,
            error: "unsupported url scheme 'ftp'",
        });
        expect(controller.state.errorText).toBe("unsupported url scheme 'ftp'");
        // The selection stays on the failed service and reaches the file with the next save.
        expect(controller.state.config).toMatchObject({
            activeWorkspaceId: "personal",
            activeServiceId: "whatsapp-personal",
        });
        expect(bridge.commands()).toEqual(["park_service", "show_service"]);
        // Gmail had no webview, so the host's park answered cold.
        expect(lifecycle("gmail-work")).toBe("cold");
    });

    it("leaving a kept-warm service marks it warm with no command and no timer", async () => {
        await controller.openService(svc("gmail-work"));
        vi.setSystemTime(T0 + 5000);
        controller.setKeepWarm("gmail-work", true);
        bridge.calls.length = 0;
        await controller.openService(svc("slack-work"));
        expect(bridge.idsOf("park_service")).toEqual([]);
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "warm", lastActiveAt: T0 });
        expect(controller.idleTimerIds).toEqual([]);
    });

    it("leaving a service parks it: warm, now, with an idle timer", async () => {
        await controller.openService(svc("gmail-work"));
        vi.setSystemTime(T0 + 7000);
        await controller.openService(svc("slack-work"));
        expect(entry("gmail-work")).toEqual({
            lifecycle: "warm",
            lastActiveAt: T0 + 7000,
            lastRuntime: expect.objectContaining({ status: "warm-hidden" }),
        });
        expect(controller.idleTimerIds).toEqual(["gmail-work"]);
    });

    it("leaving a service with no webview parks it, and the host's cold answer keeps it cold without a timer", async () => {
        // After start-up the active service is cold; opening another parks it all the same.
        await controller.openService(svc("slack-work"));
        expect(bridge.idsOf("park_service")).toEqual(["gmail-work"]);
        expect(entry("gmail-work")).toEqual({
            lifecycle: "cold",
            lastActiveAt: 0,
            lastRuntime: expect.objectContaining({ status: "cold" }),
        });
        expect(controller.idleTimerIds).toEqual([]);
        expect(warmCount(controller.state.lifecycles)).toBe(0);
        await vi.advanceTimersByTimeAsync(20_000);
        expect(bridge.idsOf("hibernate_service")).toEqual([]);
    });

    it("a failed park marks the service error without a banner, and the open goes on", async () => {
        await controller.openService(svc("gmail-work"));
        bridge.fail("park_service", "failed to hide service webview: gone");
        await controller.openService(svc("slack-work"));
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "error", error: "failed to hide service webview: gone" });
        expect(controller.state.errorText).toBe("");
        expect(lifecycle("slack-work")).toBe("active");
        expect(controller.idleTimerIds).toEqual([]);
    });

    it("hibernation goes through cooling to cold and keeps lastActiveAt", async () => {
        await controller.openService(svc("gmail-work"));
        const held = bridge.hold("hibernate_service");
        const cooling = controller.hibernateService("gmail-work");
        expect(lifecycle("gmail-work")).toBe("hibernating");
        vi.setSystemTime(T0 + 9000);
        held[0].release();
        await cooling;
        expect(entry("gmail-work")).toEqual({
            lifecycle: "cold",
            lastActiveAt: T0,
            lastRuntime: expect.objectContaining({ status: "cold" }),
        });
    });

    it("a failed hibernation marks the service error and shows the message", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        bridge.fail("hibernate_service", "failed to close service webview: busy");
        await controller.hibernateService("gmail-work");
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "error", error: "failed to close service webview: busy" });
        expect(controller.state.errorText).toBe("failed to close service webview: busy");
        expect(controller.idleTimerIds).toEqual([]);
    });

    it("Cold All makes every service cold, keeps times and runtimes, drops errors and strangers", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        controller.setLifecycle("outlook-work", "error", "broken");
        controller.setLifecycle("removed-service", "warm");
        const before = new Map(controller.state.lifecycles);
        bridge.calls.length = 0;

        await controller.coldAll();
        expect(bridge.commands()).toEqual(["hibernate_all_services"]);
        expect([...controller.state.lifecycles.keys()]).toEqual(controller.state.config.services.map((s) => s.id));
        for (const [id, e] of controller.state.lifecycles) {
            expect(e.lifecycle).toBe("cold");
            expect(e.error).toBeUndefined();
            expect(e.lastActiveAt).toBe(before.get(id)?.lastActiveAt ?? 0);
            expect(e.lastRuntime).toBe(before.get(id)?.lastRuntime);
        }
        expect(controller.idleTimerIds).toEqual([]);
    });

    it("a failed Cold All cancels the timers, changes no entry and shows nothing", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        const before = controller.state.lifecycles;
        bridge.fail("hibernate_all_services", "failed to close service webview: busy");
        await controller.coldAll();
        expect(controller.state.lifecycles).toBe(before);
        expect(controller.state.errorText).toBe("");
        expect(controller.idleTimerIds).toEqual([]);
    });

    it("an error is left only by an open, a park, a hibernation or Cold All", async () => {
        bridge.fail("show_service", "nope");
        await controller.openService(svc("slack-work"));
        controller.ensureLifecycles();
        controller.enforceWarmLimit();
        await controller.saveConfig();
        expect(entry("slack-work")).toMatchObject({ lifecycle: "error", error: "nope" });
        // Leaving the failed service parks it, which ends the error; it has no webview, so the
        // host answers cold.
        bridge.handlers.show_service = ({ launch }) => hostRuntime(launch.id, "active-cold", true);
        vi.setSystemTime(T0 + 1000);
        await controller.openService(svc("outlook-work"));
        expect(entry("slack-work")).toMatchObject({ lifecycle: "cold" });
        expect(entry("slack-work")?.error).toBeUndefined();
    });
});

describe("idle timers", () => {
    beforeEach(async () => started());

    function setIdle(id: string, seconds: number) {
        controller.setIdleSeconds(id, String(seconds));
    }

    function setGlobalIdle(seconds: number) {
        controller.setGlobalIdle(String(seconds));
    }

    it.each([
        { own: 45, global: 20, fires: 45_000 },
        { own: 0, global: 30, fires: 30_000 },
        { own: 0, global: 0, fires: 0 },
        { own: 5, global: 0, fires: 5_000 },
    ])("own $own s and global $global s hibernate after $fires ms", async ({ own, global, fires }) => {
        setIdle("gmail-work", own);
        setGlobalIdle(global);
        controller.setWarmLimit("3");
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        bridge.calls.length = 0;
        if (fires > 0) {
            await vi.advanceTimersByTimeAsync(fires - 1);
            expect(bridge.commands()).toEqual([]);
            expect(lifecycle("gmail-work")).toBe("warm");
        }
        await vi.advanceTimersByTimeAsync(1);
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
        expect(controller.idleTimerIds).toEqual([]);
    });

    it("a running timer keeps the delay it was started with", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        setIdle("gmail-work", 600);
        setGlobalIdle(900);
        await vi.advanceTimersByTimeAsync(20_000);
        expect(lifecycle("gmail-work")).toBe("cold");
    });

    it("opening a parked service cancels its timer", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        await controller.openService(svc("gmail-work"));
        expect(controller.idleTimerIds).toEqual(["slack-work"]);
        bridge.calls.length = 0;
        await vi.advanceTimersByTimeAsync(20_000);
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        expect(lifecycle("gmail-work")).toBe("active");
    });

    it("a timer hibernates its service whatever its lifecycle is by then", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        controller.setLifecycle("gmail-work", "error", "odd");
        await vi.advanceTimersByTimeAsync(20_000);
        expect(lifecycle("gmail-work")).toBe("cold");
    });
});

describe("the warm limit", () => {
    function withLimit(limit: number) {
        return profileWith((c) => {
            c.settings.resource.warmServiceLimit = limit;
            c.settings.resource.globalSuspendAfterSeconds = 3600;
            for (const s of c.services) s.hibernation.suspendAfterSeconds = 3600;
        });
    }

    it("with limit 1, the third open hibernates the first service opened", async () => {
        await started(withLimit(1));
        await controller.openService(svc("gmail-work"));
        vi.setSystemTime(T0 + 1000);
        await controller.openService(svc("slack-work"));
        vi.setSystemTime(T0 + 2000);
        await controller.openService(svc("outlook-work"));
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
        expect(lifecycle("slack-work")).toBe("warm");
        expect(lifecycle("outlook-work")).toBe("active");
        expect(warmCount(controller.state.lifecycles)).toBe(1);
        expect(coldCount(controller.state.config, controller.state.lifecycles)).toBe(4);
    });

    it("with limit 0, each open hibernates the service it parked", async () => {
        await started(withLimit(0));
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        await controller.openService(svc("outlook-work"));
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work", "slack-work"]);
        expect(warmCount(controller.state.lifecycles)).toBe(0);
    });

    it("kept-warm services count and are hibernated beyond the limit", async () => {
        await started(
            profileWith((c) => {
                c.settings.resource.warmServiceLimit = 1;
                c.services[0].hibernation.keepWarm = true;
            }),
        );
        await controller.openService(svc("gmail-work"));
        vi.setSystemTime(T0 + 1000);
        await controller.openService(svc("slack-work"));
        // gmail-work is warm without a park; the limit still lets one warm service be.
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual([]);
        vi.setSystemTime(T0 + 2000);
        await controller.openService(svc("outlook-work"));
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
    });

    it("a negative limit hibernates nothing, and equal times keep the map's order", async () => {
        await started(withLimit(-1));
        for (const id of ["gmail-work", "slack-work", "outlook-work"]) controller.setLifecycle(id, "warm");
        controller.enforceWarmLimit();
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual([]);
        controller.setWarmLimit("1");
        controller.enforceWarmLimit();
        await settle();
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work", "outlook-work"]);
    });

    it("a failed open does not enforce the limit", async () => {
        await started(withLimit(0));
        await controller.openService(svc("gmail-work"));
        bridge.fail("show_service", "nope");
        await controller.openService(svc("slack-work"));
        await settle();
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(bridge.idsOf("hibernate_service")).toEqual([]);
    });
});

describe("workspace switches", () => {
    it("a cold switch hibernates the whole workspace left, then opens and parks as usual", async () => {
        await started();
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;
        await controller.switchWorkspace("personal");
        await settle();

        expect(bridge.commands()).toEqual([
            "hibernate_service",
            "hibernate_service",
            "hibernate_service",
            "park_service",
            "show_service",
            "save_config",
        ]);
        // Also the services that were cold already.
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work", "slack-work", "outlook-work"]);
        expect(bridge.idsOf("park_service")).toEqual(["gmail-work"]);
        expect(bridge.idsOf("show_service")).toEqual(["whatsapp-personal"]);
        // The switch already closed Gmail's webview, so the park finds none: cold, no timer.
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "cold", lastRuntime: { status: "cold" } });
        expect(controller.idleTimerIds).toEqual([]);
        expect(lifecycle("slack-work")).toBe("cold");
        expect(controller.state.config.activeWorkspaceId).toBe("personal");
    });

    it("without the cold switch only the open happens; the tab already active opens again", async () => {
        await started(profileWith((c) => (c.settings.resource.destroyOnWorkspaceSwitch = false)));
        await controller.switchWorkspace("personal");
        expect(bridge.commands()).toEqual(["park_service", "show_service", "save_config"]);
        bridge.calls.length = 0;
        await controller.switchWorkspace("personal");
        expect(bridge.commands()).toEqual(["show_service", "save_config"]);
    });

    it("the first service is the lowest sortOrder, ties in list order, names not compared", async () => {
        await started(
            profileWith((c) => {
                c.services[3].sortOrder = 4; // whatsapp
                c.services[4].sortOrder = 1; // telegram
                c.services[5].sortOrder = 1; // discord
                c.services[5].name = "AAA";
            }),
        );
        await controller.switchWorkspace("personal");
        expect(bridge.idsOf("show_service")).toEqual(["telegram-personal"]);
    });

    it("switching to an empty workspace keeps the active service and saves nothing", async () => {
        await started(profileWith((c) => c.workspaces.push({ id: "empty", name: "Empty", color: "#000" })));
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;
        await controller.switchWorkspace("empty");
        await settle();
        expect(bridge.commands()).not.toContain("save_config");
        expect(bridge.commands()).not.toContain("show_service");
        expect(controller.state.config.activeWorkspaceId).toBe("empty");
        expect(activeService(controller.state.config)?.id).toBe("gmail-work");
    });
});

describe("interleaved answers", () => {
    beforeEach(async () => started());

    it("a hibernation answering after a newer open is overtaken by the open's answer", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        const heldHibernation = bridge.hold("hibernate_service");
        const heldShow = bridge.hold("show_service");

        // The idle timer fires and its hibernation waits for the host...
        await vi.advanceTimersByTimeAsync(20_000);
        expect(lifecycle("gmail-work")).toBe("hibernating");
        // ...while the user opens the same service again.
        const opening = controller.openService(svc("gmail-work"));
        await settle();
        expect(lifecycle("gmail-work")).toBe("starting");

        // The host answers in call order: first the hibernation, then the open.
        heldHibernation[0].release();
        await settle();
        expect(lifecycle("gmail-work")).toBe("cold");
        heldShow[0].release();
        await opening;
        expect(lifecycle("gmail-work")).toBe("active");
        expect(entry("gmail-work")?.lastRuntime?.status).toBe("active-cold");
        // The park of slack-work in between is not undone by either answer.
        expect(lifecycle("slack-work")).toBe("warm");
    });

    it("an answer writes into the current map, not a copy from before it was sent", async () => {
        await controller.openService(svc("gmail-work"));
        const held = bridge.hold("hibernate_service");
        void controller.hibernateService("gmail-work");
        // Other services change while the hibernation waits.
        await controller.openService(svc("slack-work"));
        controller.setLifecycle("outlook-work", "error", "x");
        held[0].release();
        held[1]?.release();
        await settle();
        expect(lifecycle("slack-work")).toBe("active");
        expect(lifecycle("outlook-work")).toBe("error");
        expect(lifecycle("gmail-work")).toBe("cold");
    });
});

describe("the viewport", () => {
    beforeEach(async () => started());

    function stubViewport(rect: { left: number; top: number; width: number; height: number }) {
        const element = document.createElement("div");
        element.getBoundingClientRect = () => ({ ...rect, x: rect.left, y: rect.top, right: 0, bottom: 0, toJSON() {} }) as DOMRect;
        controller.setViewport(element);
    }

    it.each([
        [{ left: 280, top: 72, width: 610, height: 688 }, { x: 280, y: 72, width: 610, height: 688 }],
        [{ left: 280.5, top: 72.49, width: 409.5, height: 547.51 }, { x: 281, y: 72, width: 410, height: 548 }],
        [{ left: 239.4, top: 71.5, width: 0.5, height: 0.49 }, { x: 239, y: 72, width: 1, height: 0 }],
    ])("measures %o as %o", (rect, bounds) => {
        stubViewport(rect);
        expect(controller.viewportBounds()).toEqual(bounds);
    });

    it("falls back to the default rectangle without an element", () => {
        expect(controller.viewportBounds()).toEqual({ x: 296, y: 86, width: 760, height: 560 });
    });

    it("resizes the active service only while it is active or starting", async () => {
        stubViewport({ left: 240, top: 72, width: 560, height: 620 });
        controller.resizeActiveService();
        expect(bridge.calls).toEqual([]);
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;
        controller.resizeActiveService();
        expect(bridge.calls).toEqual([
            { command: "resize_service", args: { id: "gmail-work", bounds: { x: 240, y: 72, width: 560, height: 620 } } },
        ]);
        controller.setLifecycle("gmail-work", "warm");
        controller.resizeActiveService();
        expect(bridge.calls).toHaveLength(1);
    });

    it("ignores a failed resize and sends nothing without the bridge", async () => {
        await controller.openService(svc("gmail-work"));
        bridge.fail("resize_service", "failed to resize service webview: gone");
        controller.resizeActiveService();
        await settle();
        expect(controller.state.errorText).toBe("");
        expect(lifecycle("gmail-work")).toBe("active");
        FakeBridge.remove();
        bridge.calls.length = 0;
        controller.resizeActiveService();
        expect(bridge.calls).toEqual([]);
    });

    it("the observer made after start-up resizes on each change", async () => {
        controller.dispose();
        let onChange = () => {};
        const watched: Element[] = [];
        bridge = new FakeBridge(profileWith((c) => (c.settings.launchServicesOnStart = true))).install();
        controller = new ShellController({
            keyTarget: new EventTarget(),
            createSizeObserver: (cb) => {
                onChange = cb;
                return { observe: (e) => watched.push(e), disconnect: () => {} };
            },
        });
        stubViewport({ left: 280, top: 72, width: 610, height: 688 });
        await controller.start();
        expect(watched).toHaveLength(1);
        bridge.calls.length = 0;
        stubViewport({ left: 240, top: 72, width: 510, height: 548 });
        expect(watched).toHaveLength(2);
        onChange();
        expect(bridge.callsOf("resize_service")[0].args.bounds).toEqual({ x: 240, y: 72, width: 510, height: 548 });
    });
});

describe("saving", () => {
    beforeEach(async () => started());

    it("a refused save shows the host's message and keeps the change for the next save", async () => {
        bridge.fail("save_config", "invalid service id 'a b'");
        await controller.openService(svc("slack-work"));
        expect(controller.state.errorText).toBe("invalid service id 'a b'");
        expect(controller.state.config.activeServiceId).toBe("slack-work");
        bridge.handlers.save_config = () => null;
        await controller.saveConfig();
        expect(bridge.callsOf("save_config")[1].args.config).toMatchObject({ activeServiceId: "slack-work" });
    });

    it("parking, hibernation, Cold All and a switch to nowhere do not save", async () => {
        await controller.parkService(svc("gmail-work"));
        await controller.hibernateService("gmail-work");
        await controller.coldAll();
        expect(bridge.commands()).not.toContain("save_config");
    });
});

describe("preferences", () => {
    it("are loaded at start and saved through the host, which answers them as kept", async () => {
        bridge = new FakeBridge().install();
        bridge.preferences = { version: 1, doNotDisturb: true, services: [] };
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();
        expect(controller.state.preferences.doNotDisturb).toBe(true);

        // The host drops entries of services that do not exist; the page adopts its answer.
        bridge.handlers.save_preferences = ({ preferences }) => ({ ...preferences, services: [] });
        const saved = await controller.updatePreferences((p) =>
            withServicePreferences({ ...p, doNotDisturb: false }, "gone", (s) => ({ ...s, muted: true })),
        );
        expect(saved).toBe(true);
        expect(bridge.callsOf("save_preferences")[0].args.preferences.services).toHaveLength(1);
        expect(controller.state.preferences).toEqual({ version: 1, doNotDisturb: false, services: [] });
    });

    it("a file that cannot be read is reported, and nothing replaces it", async () => {
        bridge = new FakeBridge().install();
        bridge.fail("load_preferences", "failed to parse preferences: expected ident at line 4 column 0");
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();
        expect(controller.state.errorText).toBe("failed to parse preferences: expected ident at line 4 column 0");
        expect(controller.state.config).toEqual(builtInProfile()); // the configuration itself loaded

        const saved = await controller.updatePreferences((p) => ({ ...p, doNotDisturb: true }));
        expect(saved).toBe(false);
        expect(controller.state.preferences.doNotDisturb).toBe(true); // kept for this session
        expect(bridge.commands()).not.toContain("save_preferences");
        expect(controller.state.errorText).toContain("failed to parse preferences");
    });

    it("a refused save shows the host's message", async () => {
        await started();
        bridge.fail("save_preferences", "invalid preferences: duplicate service id 'a' in preferences");
        expect(await controller.updatePreferences((p) => p)).toBe(false);
        expect(controller.state.errorText).toBe("invalid preferences: duplicate service id 'a' in preferences");
    });
});

describe("service titles from the host", () => {
    beforeEach(async () => started());

    it("keeps the latest title of each service", async () => {
        bridge.emit("service-title-changed", { id: "slack-work", title: "Slack | 3 new" });
        bridge.emit("service-title-changed", { id: "gmail-work", title: "Inbox - ada@example.com" });
        bridge.emit("service-title-changed", { id: "slack-work", title: "Slack | general" });
        expect([...controller.state.titles]).toEqual([
            ["slack-work", "Slack | general"],
            ["gmail-work", "Inbox - ada@example.com"],
        ]);
        // A title without a count is no command: nothing is sent and nothing is saved.
        expect(bridge.calls).toEqual([]);
    });

    it.each([
        ["no object", "Inbox"],
        ["null", null],
        ["a list", [{ id: "gmail-work", title: "Inbox" }]],
        ["a missing id", { title: "Inbox" }],
        ["an empty id", { id: "", title: "Inbox" }],
        ["an id that is no text", { id: 7, title: "Inbox" }],
        ["a missing title", { id: "gmail-work" }],
        ["a title that is no text", { id: "gmail-work", title: { toString: (): string => "Inbox" } }],
        ["an unknown service", { id: "no-such-service", title: "Inbox" }],
        ["an inherited name as id", { id: "__proto__", title: "Inbox" }],
    ])("ignores a payload with %s", (_, payload) => {
        const before = controller.state;
        bridge.emit("service-title-changed", payload);
        expect(controller.state).toBe(before);
    });

    it.each([
        ["100 KB of text", "x".repeat(100_000), "x".repeat(1024)],
        ["1025 characters", `${"a".repeat(1024)}b`, "a".repeat(1024)],
        ["exactly 1024 characters", "a".repeat(1024), "a".repeat(1024)],
        // Counted by character: the cut never splits a pair of UTF-16 units.
        ["a pair on the limit", `${"a".repeat(1023)}😀b`, `${"a".repeat(1023)}😀`],
        ["a lone surrogate", `\ud800${"a".repeat(1100)}`, `\ud800${"a".repeat(1023)}`],
    ])("caps a title of %s", (_, title, kept) => {
        bridge.emit("service-title-changed", { id: "gmail-work", title });
        expect(controller.state.titles.get("gmail-work")).toBe(kept);
    });

    it("keeps quotes, backslashes, markup and line separators as plain text", () => {
        const title = `"q" 'a' \\ </script><script>alert(1)</script>\u2028\u2029`;
        bridge.emit("service-title-changed", { id: "gmail-work", title });
        expect(controller.state.titles.get("gmail-work")).toBe(title);
    });

    it("stops listening when the page is torn down", () => {
        expect(bridge.subscriberCount("service-title-changed")).toBe(1);
        controller.dispose();
        expect(bridge.subscriberCount("service-title-changed")).toBe(0);
    });

    it("runs with a host that sends no events", async () => {
        const old = new FakeBridge();
        globalThis.__corvane__ = { invoke: (command, args) => old.invoke(command, args) };
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();
        expect(old.commands()).toEqual([
            "load_config",
            "storage_locations",
            "live_services",
            "set_app_badge",
            "load_preferences",
        ]);
        expect(controller.state.errorText).toBe("");
    });
});

describe("workspaces.json changed by someone else", () => {
    const BROKEN = "failed to parse config: EOF while parsing a value at line 3 column 0";

    beforeEach(async () => started());

    // The configuration as the file now holds it, built from the page's own.
    function onDisk(change: (config: ReturnType<typeof builtInProfile>) => void) {
        const config = structuredClone(controller.state.config);
        change(config);
        return config;
    }

    it("loads a valid file: renamed services show, removed ones are hibernated, the front service stays", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        bridge.calls.length = 0;
        const edited = onDisk((c) => {
            c.services = c.services.filter((s) => s.id !== "gmail-work");
            c.services[0].name = "Team chat";
            c.activeServiceId = "outlook-work";
        });
        bridge.emit("config-file-changed", { config: edited, error: "" });
        await settle();

        expect(controller.state.config.services.map((s) => s.name)).toEqual(edited.services.map((s) => s.name));
        expect(svc("slack-work").name).toBe("Team chat");
        expect(controller.state.config.activeServiceId).toBe("slack-work");
        expect(lifecycle("slack-work")).toBe("active");
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
        // The page does not write back the file it has just read.
        expect(bridge.commands()).not.toContain("save_config");
        expect(controller.state.fileConflict).toBeNull();
    });

    it("takes the file's front service when the page's is gone", async () => {
        await controller.openService(svc("slack-work"));
        bridge.calls.length = 0;
        const edited = onDisk((c) => {
            c.services = c.services.filter((s) => s.id !== "slack-work");
            c.activeWorkspaceId = "personal";
            c.activeServiceId = "telegram-personal";
        });
        bridge.emit("config-file-changed", { config: edited, error: "" });
        await settle();
        expect(controller.state.config.activeServiceId).toBe("telegram-personal");
        expect(controller.state.config.activeWorkspaceId).toBe("personal");
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
    });

    it("reports a file it cannot load and saves nothing until the user keeps the hub's version", async () => {
        bridge.emit("config-file-changed", { config: null, error: BROKEN });
        expect(controller.state.fileConflict).toBe(BROKEN);

        controller.setUnreadCount("gmail-work", "4");
        await controller.saveConfig();
        await settle();
        expect(svc("gmail-work").unreadCount).toBe(4); // kept on the page
        expect(bridge.commands()).not.toContain("save_config");
        expect(controller.state.fileConflict).toBe(BROKEN);

        await controller.keepHubVersion();
        expect(controller.state.fileConflict).toBeNull();
        const saves = bridge.callsOf("save_config");
        expect(saves).toHaveLength(1);
        expect(saves[0].args.config).toEqual(controller.state.config);

        // Saving goes on as before.
        controller.setUnreadCount("gmail-work", "5");
        await settle();
        expect(bridge.callsOf("save_config")).toHaveLength(2);
    });

    it("loads the file once it is valid again and then saves as before", async () => {
        const mended = onDisk((c) => (c.services[1].name = "Mended by hand"));
        bridge.emit("config-file-changed", { config: null, error: BROKEN });
        controller.setUnreadCount("gmail-work", "4");
        bridge.emit("config-file-changed", { config: mended, error: "" });
        await settle();
        expect(controller.state.fileConflict).toBeNull();
        expect(svc("slack-work").name).toBe("Mended by hand");
        expect(svc("gmail-work").unreadCount).toBe(0); // the file's version wins
        expect(bridge.commands()).not.toContain("save_config");

        controller.setUnreadCount("gmail-work", "6");
        await settle();
        expect(bridge.callsOf("save_config")).toHaveLength(1);
    });

    it.each([
        ["no object", "broken"],
        ["null", null],
        ["neither a configuration nor a message", { config: null, error: "" }],
        ["a message that is no text", { config: null, error: 7 }],
        ["a configuration without lists", { config: { version: 1 }, error: "" }],
        ["a configuration that is a list", { config: [], error: "" }],
    ])("ignores a payload with %s", (_, payload) => {
        const before = controller.state;
        bridge.emit("config-file-changed", payload);
        expect(controller.state).toBe(before);
    });

    it("stops listening when the page is torn down", () => {
        expect(bridge.subscriberCount("config-file-changed")).toBe(1);
        controller.dispose();
        expect(bridge.subscriberCount("config-file-changed")).toBe(0);
    });
});
