import { describe, expect, it, vi } from "vitest";
import { servicePreferences } from "../src/preferences";
import { RELOAD_GUARD_MS } from "../src/store/lifecycle";
import { NOTICE_MS, shellRestartNotice } from "../src/store/startup";
import { profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, lifecycle, makeShell, saveAgain, startShell as started, svc, useFakeClock } from "./support/shell";

// Pages that die, the page's own restart and the memory cap, as the controller sees them:
// events from the fake host, commands back to it, and the page's clock faked.

useFakeClock();

describe("a service page that dies", () => {
    it("soon after its start waits for the user: error, the reason, and Reload starts it afresh", async () => {
        await started();
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;

        vi.advanceTimersByTime(5_000);
        bridge.endProcess("gmail-work", "crashed");
        expect(lifecycle("gmail-work")).toBe("error");
        expect(controller.state.lifecycles.get("gmail-work")?.error).toBe("The page of Gmail Work crashed");
        expect(controller.state.stops.get("gmail-work")).toEqual({ reason: "crashed", memoryLimitMiB: 0 });
        await settle();
        expect(bridge.commands()).toEqual([]);

        await controller.reloadService("gmail-work");
        expect(bridge.commands()).toEqual(["show_service", "save_config"]);
        expect(controller.state.lifecycles.get("gmail-work")?.lastRuntime?.coldStart).toBe(true);
        expect(lifecycle("gmail-work")).toBe("active");
        expect(controller.state.stops.has("gmail-work")).toBe(false);
    });

    it("after a long run is started again by itself, but not when it dies again within the guard", async () => {
        await started();
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;

        vi.advanceTimersByTime(RELOAD_GUARD_MS);
        bridge.endProcess("gmail-work", "crashed");
        await settle();
        expect(bridge.commands()).toEqual(["show_service", "save_config"]);
        expect(lifecycle("gmail-work")).toBe("active");
        expect(controller.state.stops.has("gmail-work")).toBe(false);
        bridge.calls.length = 0;

        vi.advanceTimersByTime(RELOAD_GUARD_MS - 1);
        bridge.endProcess("gmail-work", "crashed");
        await settle();
        expect(bridge.commands()).toEqual([]);
        expect(lifecycle("gmail-work")).toBe("error");
    });

    it("out of view is left in error with its idle timer cancelled", async () => {
        await started(profileWith((c) => c.services.forEach((s) => (s.hibernation.suspendAfterSeconds = 3600))));
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        // Gmail's idle timer.
        expect(vi.getTimerCount()).toBe(1);
        vi.advanceTimersByTime(RELOAD_GUARD_MS * 2);
        bridge.calls.length = 0;

        bridge.endProcess("gmail-work", "killed");
        await settle();
        expect(bridge.commands()).toEqual([]);
        expect(lifecycle("gmail-work")).toBe("error");
        expect(controller.state.lifecycles.get("gmail-work")?.error).toBe("The page of Gmail Work was ended");
        expect(vi.getTimerCount()).toBe(0);
        expect(lifecycle("slack-work")).toBe("active");
    });

    it("past its memory cap is shown hibernated with the cap, and opening starts it afresh", async () => {
        await started();
        await controller.openService(svc("gmail-work"));
        vi.advanceTimersByTime(RELOAD_GUARD_MS * 2);
        bridge.calls.length = 0;

        bridge.endProcess("gmail-work", "memory-limit", 300);
        await settle();
        // Never started again by itself: it would only grow again.
        expect(bridge.commands()).toEqual([]);
        expect(lifecycle("gmail-work")).toBe("cold");
        expect(controller.state.lifecycles.get("gmail-work")?.error).toBeUndefined();
        expect(controller.state.stops.get("gmail-work")).toEqual({ reason: "memory-limit", memoryLimitMiB: 300 });

        await controller.openService(svc("gmail-work"));
        expect(controller.state.lifecycles.get("gmail-work")?.lastRuntime?.coldStart).toBe(true);
        expect(controller.state.stops.has("gmail-work")).toBe(false);
    });

    it("ignores events of unknown services and of other shapes", async () => {
        await started();
        const before = controller.state;
        bridge.emit("service-process-ended", { id: "nope", reason: "crashed", memoryLimitMiB: 0 });
        bridge.emit("service-process-ended", { id: "gmail-work", reason: "<b>boom</b>", memoryLimitMiB: 0 });
        bridge.emit("service-process-ended", { id: "gmail-work" });
        bridge.emit("service-process-ended", "crashed");
        expect(controller.state).toBe(before);
    });
});

describe("the page's own restart", () => {
    it("takes up the live services without starting them afresh, keeps the configuration, shows a notice", async () => {
        const config = profileWith((c) => (c.activeServiceId = "slack-work"));
        makeShell(config);
        bridge.keepLive("gmail-work", "slack-work");
        bridge.shellRestarts = 1;
        await controller.start();

        const shows = bridge.callsOf("show_service");
        expect(shows.map((c) => c.args.launch.id)).toEqual(["slack-work"]);
        expect(controller.state.lifecycles.get("slack-work")?.lastRuntime?.status).toBe("active-warm");
        expect(lifecycle("slack-work")).toBe("active");
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(bridge.callsOf("save_config").every((c) => JSON.stringify(c.args.config) === JSON.stringify(config))).toBe(
            true,
        );
        expect(controller.state.notice).toBe(shellRestartNotice());
        vi.advanceTimersByTime(NOTICE_MS);
        expect(controller.state.notice).toBe("");
        // Gmail was taken up with its idle timer.
        expect(bridge.idsOf("try_hibernate_service")).toEqual([]);
        await vi.advanceTimersByTimeAsync(20_000 - NOTICE_MS);
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
    });

    it("on a first start finds nothing live and shows no notice", async () => {
        await started();
        expect(controller.state.notice).toBe("");
        expect([...controller.state.lifecycles.values()].every((e) => e.lifecycle === "cold")).toBe(true);
    });

    it("a host that cannot answer is taken for one with nothing live", async () => {
        makeShell();
        bridge.fail("live_services", "command `live_services` not found");
        await controller.start();
        expect(controller.state.errorText).toBe("");
        // No failed start-up: saving stays on.
        await saveAgain();
        expect(bridge.commands()).toContain("save_config");
    });
});

describe("the memory cap", () => {
    it.each([
        ["300", 300],
        ["", 0],
        ["0", 0],
        ["50", 100],
        ["100000", 65536],
        ["512.9", 512],
        ["abc", 0],
    ])("%j is stored as %i MiB", async (text, stored) => {
        await started();
        await controller.setMemoryLimit("gmail-work", text);
        expect(servicePreferences(controller.state.preferences, "gmail-work").memoryLimitMiB).toBe(stored);
        expect(servicePreferences(bridge.preferences, "gmail-work").memoryLimitMiB).toBe(stored);
    });
});
