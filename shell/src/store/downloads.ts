import { errorText } from "../host";
import type { ServiceDownload } from "../host_api";
import type { DownloadEntry } from "../types";
import type { HostCalls } from "./host_calls";
import type { ShellStore } from "./store";

// The downloads of this session as the host reports them, and the list's "Open" and "Show in
// folder". Owns `downloads`.

// Rows the list keeps: the running downloads always, and the ones that ended most recently up to
// this many rows in all. A hub runs for weeks, and a row per download for the whole session
// would grow the page (and the inspector's column) without end; the recent ones are those a user
// comes back for, and the download folder keeps every file.
export const DOWNLOAD_ROWS = 20;

// The list (newest first) without the rows that ended longest ago beyond DOWNLOAD_ROWS.
function capped(downloads: readonly DownloadEntry[]): readonly DownloadEntry[] {
    const over = downloads.length - DOWNLOAD_ROWS;
    if (over <= 0) return downloads;
    const dropped = new Set(
        downloads
            .filter((d) => d.state !== "running")
            .sort((a, b) => a.ended - b.ended)
            .slice(0, over),
    );
    return downloads.filter((d) => !dropped.has(d));
}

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
    let endings = 0;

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
            ended: 0,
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
        if (next.state !== "running" && old.state === "running") next.ended = ++endings;
        write({ downloads: capped(at < 0 ? [next, ...downloads] : downloads.map((d, i) => (i === at ? next : d))) });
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
