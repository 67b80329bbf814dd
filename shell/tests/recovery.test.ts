import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOTICE_MS, RELOAD_GUARD_MS, SHELL_RESTART_NOTICE, ShellController } from "../src/controller";
import { servicePreferences } from "../src/derived";
import { builtInProfile } from "../src/profile";
import type { ServiceDefinition } from "../src/types";
import { FakeBridge, profileWith, settle } from "./support/fakeBridge";

// Pages that die, the page's own restart, downloads and the memory cap, as the controller sees
// them: events from the fake host, commands back to it, and the page's clock faked.

const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);

let bridge: FakeBridge;
let controller: ShellController;

function svc(id: string): ServiceDefinition {
    const s = controller.state.config.services.find((x) => x.id === id);
    if (!s) throw new Error(`no service ${id}`);
    return s;
}

const lifecycle = (id: string) => controller.state.lifecycles.get(id)?.lifecycle;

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
        expect(controller.idleTimerIds).toEqual(["gmail-work"]);
        vi.advanceTimersByTime(RELOAD_GUARD_MS * 2);
        bridge.calls.length = 0;

        bridge.endProcess("gmail-work", "killed");
        await settle();
        expect(bridge.commands()).toEqual([]);
        expect(lifecycle("gmail-work")).toBe("error");
        expect(controller.state.lifecycles.get("gmail-work")?.error).toBe("The page of Gmail Work was ended");
        expect(controller.idleTimerIds).toEqual([]);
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
        bridge = new FakeBridge(config).install();
        bridge.keepLive("gmail-work", "slack-work");
        bridge.shellRestarts = 1;
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();

        const shows = bridge.callsOf("show_service");
        expect(shows.map((c) => c.args.launch.id)).toEqual(["slack-work"]);
        expect(controller.state.lifecycles.get("slack-work")?.lastRuntime?.status).toBe("active-warm");
        expect(lifecycle("slack-work")).toBe("active");
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(controller.idleTimerIds).toEqual(["gmail-work"]);
        expect(bridge.callsOf("save_config").every((c) => JSON.stringify(c.args.config) === JSON.stringify(config))).toBe(
            true,
        );
        expect(controller.state.notice).toBe(SHELL_RESTART_NOTICE);
        vi.advanceTimersByTime(NOTICE_MS);
        expect(controller.state.notice).toBe("");
    });

    it("on a first start finds nothing live and shows no notice", async () => {
        await started();
        expect(controller.state.notice).toBe("");
        expect([...controller.state.lifecycles.values()].every((e) => e.lifecycle === "cold")).toBe(true);
    });

    it("a host that cannot answer is taken for one with nothing live", async () => {
        bridge = new FakeBridge().install();
        bridge.fail("live_services", "command `live_services` not found");
        controller = new ShellController({ keyTarget: new EventTarget() });
        await controller.start();
        expect(controller.state.errorText).toBe("");
        expect(controller.savesBlocked).toBe(false);
    });
});

describe("downloads", () => {
    it("are listed newest first with their progress, end and failure reason", async () => {
        await started();
        bridge.emit("service-download", { id: "gmail-work", download: 1, state: "started", fileName: "passwd" });
        bridge.emit("service-download", { id: "gmail-work", download: 1, state: "progress", received: 50, total: 200 });
        bridge.emit("service-download", { id: "slack-work", download: 2, state: "started", fileName: "x.zip" });
        expect(controller.state.downloads.map((d) => [d.download, d.fileName, d.state, d.received, d.total])).toEqual([
            [2, "x.zip", "running", 0, 0],
            [1, "passwd", "running", 50, 200],
        ]);

        bridge.emit("service-download", { id: "gmail-work", download: 1, state: "finished", fileName: "passwd (1)" });
        bridge.emit("service-download", { id: "slack-work", download: 2, state: "failed", reason: "connection reset" });
        const [second, first] = controller.state.downloads;
        expect(first).toMatchObject({ fileName: "passwd (1)", state: "finished", received: 200 });
        expect(second).toMatchObject({ fileName: "x.zip", state: "failed", reason: "connection reset" });

        // Payloads of other shapes change nothing.
        const before = controller.state.downloads;
        bridge.emit("service-download", { id: "gmail-work", download: "1", state: "finished" });
        bridge.emit("service-download", { id: "gmail-work", download: 3, state: "exploded" });
        expect(controller.state.downloads).toBe(before);
    });

    it("keep going when the service is left or hibernated", async () => {
        await started();
        await controller.openService(svc("gmail-work"));
        bridge.emit("service-download", { id: "gmail-work", download: 4, state: "started", fileName: "big.iso" });
        await controller.openService(svc("slack-work"));
        await controller.hibernateService("gmail-work");
        bridge.emit("service-download", { id: "gmail-work", download: 4, state: "finished", fileName: "big.iso" });
        expect(controller.state.downloads[0]).toMatchObject({ download: 4, state: "finished" });
    });

    it("are opened and shown by id, and a refusal reaches the banner", async () => {
        await started();
        await controller.openDownload(5);
        await controller.showDownload(5);
        expect(bridge.calls).toEqual([
            { command: "open_download", args: { download: 5 } },
            { command: "show_download", args: { download: 5 } },
        ]);
        bridge.fail("open_download", "failed to open the download: no finished download 6");
        await controller.openDownload(6);
        expect(controller.state.errorText).toBe("failed to open the download: no finished download 6");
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
