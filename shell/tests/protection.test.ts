import { describe, expect, it } from "vitest";
import type { ServiceActivity } from "../src/host_api";
import {
    COUNT_MEMORY_MS,
    keepReasons,
    keepText,
    nextWake,
    pressureChoice,
    wakeBlocker,
    type HibernationCause,
    type KeepReason,
    type ServiceFacts,
} from "../src/protection";

const NOW = 1_800_000_000_000;

function activity(change: Partial<ServiceActivity> = {}): ServiceActivity {
    return {
        id: "chat",
        unsavedInput: false,
        camera: false,
        microphone: false,
        screen: false,
        playingAudio: false,
        ...change,
    };
}

function facts(change: Partial<ServiceFacts> = {}): ServiceFacts {
    return {
        keptByPage: false,
        notificationsAllowed: false,
        countSeenAt: 0,
        listenInBackground: true,
        keepNotifyingRunning: true,
        ...change,
    };
}

const AUTOMATIC: HibernationCause[] = ["idle", "warm-limit", "workspace-switch"];

describe("keepReasons", () => {
    // Each row: the facts, the reasons under the timers, the warm limit and a workspace switch,
    // and the reasons under memory pressure.
    const table: [string, ServiceFacts, KeepReason[], KeepReason[]][] = [
        ["nothing known", facts(), [], []],
        ["a page that reported nothing going on", facts({ activity: activity() }), [], []],
        ["typed text", facts({ activity: activity({ unsavedInput: true }) }), ["unsaved-input"], ["unsaved-input"]],
        ["a page that asked to stay", facts({ keptByPage: true }), ["unsaved-input"], ["unsaved-input"]],
        ["microphone", facts({ activity: activity({ microphone: true }) }), ["capturing"], ["capturing"]],
        ["camera", facts({ activity: activity({ camera: true }) }), ["capturing"], ["capturing"]],
        ["screen", facts({ activity: activity({ screen: true }) }), ["capturing"], ["capturing"]],
        ["sound", facts({ activity: activity({ playingAudio: true }) }), ["playing-audio"], ["playing-audio"]],
        ["notifications allowed", facts({ notificationsAllowed: true }), ["listening"], []],
        ["a count an hour ago", facts({ countSeenAt: NOW - 3_600_000 }), ["listening"], []],
        ["a count just over a day ago", facts({ countSeenAt: NOW - COUNT_MEMORY_MS - 1 }), [], []],
        ["allowed, but listening turned off", facts({ notificationsAllowed: true, listenInBackground: false }), [], []],
        [
            "allowed, but services that notify are not kept",
            facts({ notificationsAllowed: true, keepNotifyingRunning: false }),
            [],
            [],
        ],
        [
            "a call with a draft while listening",
            facts({
                activity: activity({ unsavedInput: true, camera: true, playingAudio: true }),
                notificationsAllowed: true,
            }),
            ["unsaved-input", "capturing", "playing-audio", "listening"],
            ["unsaved-input", "capturing", "playing-audio"],
        ],
    ];

    it.each(table)("%s", (_name, given, automatic, underPressure) => {
        for (const cause of AUTOMATIC) expect(keepReasons(given, NOW, cause)).toEqual(automatic);
        expect(keepReasons(given, NOW, "memory-pressure")).toEqual(underPressure);
    });

    it("says each reason in words", () => {
        expect(["unsaved-input", "capturing", "playing-audio", "listening"].map((r) => keepText(r as KeepReason))).toEqual([
            "Kept running: unsaved text",
            "Kept running: in a call",
            "Kept running: playing audio",
            "Kept running: listening for messages",
        ]);
    });
});

describe("pressureChoice", () => {
    const candidates = [
        { id: "recent-listener", lastActiveAt: 500, facts: facts({ notificationsAllowed: true }) },
        { id: "draft", lastActiveAt: 100, facts: facts({ activity: activity({ unsavedInput: true }) }) },
        { id: "old-listener", lastActiveAt: 200, facts: facts({ countSeenAt: NOW - 1000 }) },
        { id: "plain", lastActiveAt: 300, facts: facts() },
        { id: "music", lastActiveAt: 50, facts: facts({ activity: activity({ playingAudio: true }) }) },
    ];

    it.each([
        ["low", ["old-listener"]],
        ["medium", ["old-listener", "plain"]],
        ["critical", ["old-listener", "plain", "recent-listener"]],
    ] as const)("%s frees the least recently used that pressure may take", (level, expected) => {
        expect(pressureChoice(candidates, level, NOW)).toEqual(expected);
    });

    it("frees nothing when every warm service holds something back", () => {
        expect(pressureChoice([candidates[1], candidates[4]], "critical", NOW)).toEqual([]);
    });
});

describe("background wakes", () => {
    it.each([
        ["nothing against it", { locked: false, onBattery: false, batteryPercent: -1, lastPressureAt: 0 }, null],
        ["locked", { locked: true, onBattery: false, batteryPercent: -1, lastPressureAt: 0 }, "session locked"],
        ["battery at 19 %", { locked: false, onBattery: true, batteryPercent: 19, lastPressureAt: 0 }, "battery low"],
        ["battery at 20 %", { locked: false, onBattery: true, batteryPercent: 20, lastPressureAt: 0 }, null],
        ["charging at 5 %", { locked: false, onBattery: false, batteryPercent: 5, lastPressureAt: 0 }, null],
        ["battery of unknown charge", { locked: false, onBattery: true, batteryPercent: -1, lastPressureAt: 0 }, null],
        [
            "pressure a minute ago",
            { locked: false, onBattery: false, batteryPercent: -1, lastPressureAt: NOW - 60_000 },
            "memory pressure",
        ],
        [
            "pressure an hour ago",
            { locked: false, onBattery: false, batteryPercent: -1, lastPressureAt: NOW - 3_600_000 },
            null,
        ],
    ])("%s", (_name, conditions, blocker) => {
        expect(wakeBlocker(conditions, NOW)).toBe(blocker);
    });

    it("wakes the sleeper heard from longest ago, once its interval has passed", () => {
        const sleepers = [
            { id: "mail", worthWaking: true, lastHeardAt: NOW - 700_000 },
            { id: "chat", worthWaking: true, lastHeardAt: NOW - 900_000 },
            { id: "docs", worthWaking: false, lastHeardAt: 0 },
            { id: "fresh", worthWaking: true, lastHeardAt: NOW - 10_000 },
        ];
        expect(nextWake(sleepers, 600_000, NOW)).toBe("chat");
        expect(nextWake(sleepers, 800_000, NOW)).toBe("chat");
        expect(nextWake(sleepers, 1_000_000, NOW)).toBeNull();
        expect(nextWake(sleepers, 0, NOW)).toBeNull();
        expect(nextWake(sleepers.slice(2), 600_000, NOW)).toBeNull();
    });
});
