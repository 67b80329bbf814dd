import { beforeEach, describe, expect, it, vi } from "vitest";
import { activeService, coldCount, warmCount } from "../src/selectors";
import { FakeBridge, hostRuntime, profileWith, settle } from "./support/fakeBridge";
import {
    bridge,
    controller,
    entry,
    lifecycle,
    makeShell,
    saveAgain,
    showBanner,
    sizeObserver,
    startShell as started,
    store,
    svc,
    T0,
    useFakeClock,
} from "./support/shell";

// The lifecycle of services: open, park, hibernate, Cold All, idle timers, the warm limit,
// workspace switches, answers that interleave, and the viewport the host lays services over.

useFakeClock();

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

    it.each([
        ["a status outside the host's words", { ...hostRuntime("slack-work", "active-cold", true), status: "active-hot" }],
        [
            "no cold-start flag",
            { id: "slack-work", label: "svc_slack-work", status: "active-cold", dataDir: "", timestampMs: 0 },
        ],
        ["no snapshot at all", null],
    ])("an open answered with %s is refused where the answer enters the page", async (_, answer) => {
        bridge.answerUntyped("show_service", () => answer);
        await controller.openService(svc("slack-work"));
        const message = "the host answered show_service with a value the page cannot use";
        expect(entry("slack-work")).toEqual({ lifecycle: "error", lastActiveAt: 0, error: message });
        expect(controller.state.errorText).toBe(message);
        expect(bridge.callsOf("save_config")).toEqual([]);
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
        expect(vi.getTimerCount()).toBe(0);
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
        expect(vi.getTimerCount()).toBe(1);
        await vi.advanceTimersByTimeAsync(20_000);
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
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
        expect(vi.getTimerCount()).toBe(0);
        expect(warmCount(controller.state.lifecycles)).toBe(0);
        await vi.advanceTimersByTimeAsync(20_000);
        expect(bridge.idsOf("try_hibernate_service")).toEqual([]);
    });

    it("a failed park marks the service error without a banner, and the open goes on", async () => {
        await controller.openService(svc("gmail-work"));
        bridge.fail("park_service", "failed to hide service webview: gone");
        await controller.openService(svc("slack-work"));
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "error", error: "failed to hide service webview: gone" });
        expect(controller.state.errorText).toBe("");
        expect(lifecycle("slack-work")).toBe("active");
        expect(vi.getTimerCount()).toBe(0);
    });

    it("hibernation goes through cooling to cold and keeps lastActiveAt", async () => {
        await controller.openService(svc("gmail-work"));
        // The user's Hibernate asks the page first, as a browser asks a closing tab.
        const held = bridge.hold("try_hibernate_service");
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
        bridge.fail("try_hibernate_service", "failed to close service webview: busy");
        await controller.hibernateService("gmail-work");
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "error", error: "failed to close service webview: busy" });
        expect(controller.state.errorText).toBe("failed to close service webview: busy");
        expect(vi.getTimerCount()).toBe(0);
    });

    it("Cold All makes every service cold, keeps times and runtimes, drops errors and strangers", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        store.setLifecycle("outlook-work", "error", "broken");
        store.setLifecycle("removed-service", "warm");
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
        expect(vi.getTimerCount()).toBe(0);
    });

    it("a failed Cold All cancels the timers, changes no entry and shows nothing", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        const before = controller.state.lifecycles;
        bridge.fail("hibernate_all_services", "failed to close service webview: busy");
        await controller.coldAll();
        expect(controller.state.lifecycles).toBe(before);
        expect(controller.state.errorText).toBe("");
        expect(vi.getTimerCount()).toBe(0);
    });

    it("an error is left only by an open, a park, a hibernation or Cold All", async () => {
        bridge.fail("show_service", "nope");
        await controller.openService(svc("slack-work"));
        store.ensureLifecycles();
        // The warm limit set anew runs its pass, and saves.
        await saveAgain();
        controller.setWarmLimit(String(controller.state.config.settings.resource.warmServiceLimit));
        await settle();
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
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
        expect(vi.getTimerCount()).toBe(0);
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
        expect(vi.getTimerCount()).toBe(1);
        bridge.calls.length = 0;
        await vi.advanceTimersByTimeAsync(20_000);
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["slack-work"]);
        expect(lifecycle("gmail-work")).toBe("active");
    });

    it("a timer hibernates its service whatever its lifecycle is by then", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        store.setLifecycle("gmail-work", "error", "odd");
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
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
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
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
        await controller.openService(svc("outlook-work"));
        await settle();
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work", "slack-work"]);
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
        expect(bridge.idsOf("try_hibernate_service")).toEqual([]);
        vi.setSystemTime(T0 + 2000);
        await controller.openService(svc("outlook-work"));
        await settle();
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
    });

    it("a negative limit hibernates nothing, and equal times keep the map's order", async () => {
        await started(withLimit(-1));
        for (const id of ["gmail-work", "slack-work", "outlook-work"]) store.setLifecycle(id, "warm");
        controller.setWarmLimit("-1");
        await settle();
        expect(bridge.idsOf("try_hibernate_service")).toEqual([]);
        controller.setWarmLimit("1");
        await settle();
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["slack-work", "outlook-work"]);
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
            "try_hibernate_service",
            "try_hibernate_service",
            "try_hibernate_service",
            "park_service",
            "show_service",
            "save_config",
        ]);
        // Also the services that were cold already.
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work", "slack-work", "outlook-work"]);
        expect(bridge.idsOf("park_service")).toEqual(["gmail-work"]);
        expect(bridge.idsOf("show_service")).toEqual(["whatsapp-personal"]);
        // The switch already closed Gmail's webview, so the park finds none: cold, no timer.
        expect(entry("gmail-work")).toMatchObject({ lifecycle: "cold", lastRuntime: { status: "cold" } });
        expect(vi.getTimerCount()).toBe(0);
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
        const heldHibernation = bridge.hold("try_hibernate_service");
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
        const held = bridge.hold("try_hibernate_service");
        void controller.hibernateService("gmail-work");
        // Other services change while the hibernation waits.
        await controller.openService(svc("slack-work"));
        store.setLifecycle("outlook-work", "error", "x");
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
        controller.viewportRef(element);
    }

    it.each([
        [{ left: 280, top: 72, width: 610, height: 688 }, { x: 280, y: 72, width: 610, height: 688 }],
        [{ left: 280.5, top: 72.49, width: 409.5, height: 547.51 }, { x: 281, y: 72, width: 410, height: 548 }],
        [{ left: 239.4, top: 71.5, width: 0.5, height: 0.49 }, { x: 239, y: 72, width: 1, height: 0 }],
    ])("measures %o as %o", async (rect, bounds) => {
        stubViewport(rect);
        await controller.openService(svc("gmail-work"));
        expect(bridge.callsOf("show_service")[0].args.launch.bounds).toEqual(bounds);
    });

    it("falls back to the default rectangle without an element", async () => {
        await controller.openService(svc("gmail-work"));
        expect(bridge.callsOf("show_service")[0].args.launch.bounds).toEqual({ x: 296, y: 86, width: 760, height: 560 });
    });

    it("resizes the active service only while it is active or starting", async () => {
        stubViewport({ left: 240, top: 72, width: 560, height: 620 });
        sizeObserver.onChange();
        expect(bridge.calls).toEqual([]);
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;
        sizeObserver.onChange();
        expect(bridge.calls).toEqual([
            { command: "resize_service", args: { id: "gmail-work", bounds: { x: 240, y: 72, width: 560, height: 620 } } },
        ]);
        store.setLifecycle("gmail-work", "warm");
        sizeObserver.onChange();
        expect(bridge.calls).toHaveLength(1);
    });

    it("ignores a failed resize and sends nothing without the bridge", async () => {
        await controller.openService(svc("gmail-work"));
        bridge.fail("resize_service", "failed to resize service webview: gone");
        sizeObserver.onChange();
        await settle();
        expect(controller.state.errorText).toBe("");
        expect(lifecycle("gmail-work")).toBe("active");
        FakeBridge.remove();
        bridge.calls.length = 0;
        sizeObserver.onChange();
        expect(bridge.calls).toEqual([]);
    });

    it("the observer made after start-up resizes on each change", async () => {
        makeShell(profileWith((c) => (c.settings.launchServicesOnStart = true)));
        stubViewport({ left: 280, top: 72, width: 610, height: 688 });
        expect(sizeObserver.made).toBe(false);
        await controller.start();
        expect(sizeObserver.watched).toHaveLength(1);
        bridge.calls.length = 0;
        stubViewport({ left: 240, top: 72, width: 510, height: 548 });
        expect(sizeObserver.watched).toHaveLength(2);
        sizeObserver.onChange();
        expect(bridge.callsOf("resize_service")[0].args.bounds).toEqual({ x: 240, y: 72, width: 510, height: 548 });
    });
});
