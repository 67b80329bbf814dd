import { errorText } from "../host";
import type { ServiceDownload } from "../host_api";
import type { DownloadEntry } from "../types";
import type { HostCalls } from "./host_calls";
import type { ShellStore } from "./store";

// The downloads of this session as the host reports them, and the list's "Open" and "Show in
// folder". Owns `downloads`.

export interface Downloads {
    // A download started, progressed, finished or failed (the host's event).
    downloadChanged(event: ServiceDownload): void;
    actions: DownloadActions;
}

export interface DownloadActions {
    // The host opens only downloads it finished.
    openDownload(download: number): Promise<void>;
    showDownload(download: number): Promise<void>;
}

export function createDownloads(store: ShellStore, host: HostCalls): Downloads {
    const write = store.writer("downloads");

    function downloadChanged(event: ServiceDownload): void {
        const downloads = store.state.downloads;
        const at = downloads.findIndex((d) => d.download === event.download);
        const old: DownloadEntry = downloads[at] ?? {
            download: event.download,
            serviceId: event.id,
            fileName: "",
            state: "running",
            received: 0,
            total: 0,
            reason: "",
        };
        const next: DownloadEntry = { ...old };
        if (event.fileName !== "") next.fileName = event.fileName;
        if (event.state === "progress") {
            next.received = event.received;
            next.total = event.total;
        } else if (event.state === "finished") {
            next.state = "finished";
            if (next.total > 0) next.received = next.total;
        } else if (event.state === "failed") {
            next.state = "failed";
            next.reason = event.reason;
        }
        write({ downloads: at < 0 ? [next, ...downloads] : downloads.map((d, i) => (i === at ? next : d)) });
    }

    return {
        downloadChanged,
        actions: {
            async openDownload(download) {
                try {
                    await host.call("open_download", { download }, () => null);
                } catch (failure) {
                    store.showError(errorText(failure));
                }
            },
            async showDownload(download) {
                try {
                    await host.call("show_download", { download }, () => null);
                } catch (failure) {
                    store.showError(errorText(failure));
                }
            },
        },
    };
}
