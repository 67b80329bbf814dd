import { describe, expect, it } from "vitest";
import { bridge, controller, startShell as started, svc, useFakeClock } from "./support/shell";

// The downloads of a session as the host reports them, and the list's "Open" and "Show in
// folder".

useFakeClock();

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
