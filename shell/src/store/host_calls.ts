import { bridge, callHost, checkedResult } from "../host";
import type { CommandName, HostCommands } from "../host_api";
import type { RuntimeSnapshot } from "../types";
import type { Clock } from "./store";

// How the page's modules call the host: one call for every command, with the answer the page
// uses when it runs without the host (browser preview). In preview nothing is sent and the
// fallback is the answer; with the host its refusal rejects with the host's message.

export interface HostCalls {
    call<K extends CommandName, F = HostCommands[K]["result"]>(
        name: K,
        args: HostCommands[K]["args"],
        fallback: () => F,
    ): Promise<HostCommands[K]["result"] | F>;
    // A call whose answer and failure change nothing on the page (focus, resize).
    send<K extends CommandName>(name: K, args: HostCommands[K]["args"]): void;
    // The snapshot preview mode answers for a service command.
    previewSnapshot(id: string, status: RuntimeSnapshot["status"], coldStart: boolean): RuntimeSnapshot;
}

export function createHostCalls(clock: Clock): HostCalls {
    // The bridge is looked up at each call: a test may take it away mid-run.
    async function call<K extends CommandName, F = HostCommands[K]["result"]>(
        name: K,
        args: HostCommands[K]["args"],
        fallback: () => F,
    ): Promise<HostCommands[K]["result"] | F> {
        if (!bridge()) return fallback();
        return checkedResult(name, await callHost(name, args));
    }

    return {
        call,
        send(name, args) {
            call(name, args, () => null).catch(() => {});
        },
        previewSnapshot(id, status, coldStart) {
            return {
                id,
                label: `browser-preview-${id}`,
                status,
                coldStart,
                dataDir: "browser preview mode",
                timestampMs: clock.now(),
            };
        },
    };
}
