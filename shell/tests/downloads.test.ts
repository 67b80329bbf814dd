import { describe, expect, it } from "vitest";
import { DOWNLOAD_ROWS } from "../src/store/downloads";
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

    it("keep the running ones and the newest ended ones, up to a fixed number of rows", async () => {
        await started();
        // Two long downloads start first; then many short ones come and go, one failing.
        for (const download of [1, 2])
            bridge.emit("service-download", { id: "gmail-work", download, state: "started", fileName: `big-${download}` });
        const ended = DOWNLOAD_ROWS + 5;
        for (let download = 3; download < 3 + ended; download++) {
            bridge.emit("service-download", { id: "slack-work", download, state: "started", fileName: `f-${download}` });
            const end = download === 3 + ended - 2 ? { state: "failed", reason: "gone" } : { state: "finished" };
            bridge.emit("service-download", { id: "slack-work", download, fileName: `f-${download}`, ...end });
        }
        const ids = controller.state.downloads.map((d) => d.download);
        expect(ids).toHaveLength(DOWNLOAD_ROWS);
        const newest = Array.from({ length: DOWNLOAD_ROWS - 2 }, (_, i) => 2 + ended - i);
        expect(ids).toEqual([...newest, 2, 1]);
        expect(controller.state.downloads[1]).toMatchObject({ state: "failed", reason: "gone" });

        // A running one still takes its progress and its end.
        bridge.emit("service-download", { id: "gmail-work", download: 1, state: "progress", received: 10, total: 20 });
        bridge.emit("service-download", { id: "gmail-work", download: 2, state: "finished", fileName: "big-2" });
        expect(controller.state.downloads.find((d) => d.download === 1)).toMatchObject({ state: "running", received: 10 });
        expect(controller.state.downloads.find((d) => d.download === 2)).toMatchObject({ state: "finished" });
        expect(controller.state.downloads).toHaveLength(DOWNLOAD_ROWS);

        // The row that goes next is the one that ended longest ago, not the one started first:
        // the long downloads that just finished stay.
        bridge.emit("service-download", { id: "gmail-work", download: 1, state: "finished", fileName: "big-1" });
        bridge.emit("service-download", { id: "slack-work", download: 99, state: "started", fileName: "new" });
        expect(controller.state.downloads.map((d) => d.download)).toEqual([99, ...newest.slice(0, -1), 2, 1]);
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
