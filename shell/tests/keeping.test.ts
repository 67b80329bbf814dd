import { describe, expect, it, vi } from "vitest";
import { withDecision } from "../src/attention";
import { emptyPreferences, withServicePreferences } from "../src/preferences";
import { protectionNote } from "../src/protection";
import { warmCount } from "../src/selectors";
import type { Preferences } from "../src/types";
import { profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, lifecycle, makeShell, svc, T0, useFakeClock } from "./support/shell";

// Services the hub keeps running by itself, and sleepers it wakes: a parked service holding
// typed text, capture, sound or listening for messages outlives its idle timer and the warm
// limit; memory pressure frees listeners, least recently used first; the user's Hibernate and
// Cold All ask before typed text goes; sleeping listeners are woken out of sight to read their
// count.

useFakeClock();

const IDLE_MS = 20_000;

function activity(id: string, change: Record<string, boolean> = {}) {
    return { id, unsavedInput: false, camera: false, microphone: false, screen: false, playingAudio: false, ...change };
}

async function start(preferences: Preferences = { ...emptyPreferences(), wakeIntervalSeconds: 0 }, limit = 3) {
    makeShell(
        profileWith((c) => {
            c.settings.resource.warmServiceLimit = limit;
        }),
    );
    bridge.preferences = preferences;
    await controller.start();
    bridge.calls.length = 0;
}

const note = (id: string) => protectionNote(controller.state, id, Date.now());

describe("protected services outlive their idle time", () => {
    it("typed text keeps a parked service warm until it is sent, then the idle timer frees it", async () => {
        await start();
        await controller.openService(svc("gmail-work"));
        bridge.emit("service-activity", activity("gmail-work", { unsavedInput: true }));
        await controller.openService(svc("slack-work"));
        await vi.advanceTimersByTimeAsync(IDLE_MS * 3);
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(bridge.idsOf("try_hibernate_service")).toEqual([]);
        expect(note("gmail-work")).toBe("Kept running: unsaved text");

        bridge.emit("service-activity", activity("gmail-work"));
        expect(note("gmail-work")).toBeNull();
        await vi.advanceTimersByTimeAsync(IDLE_MS);
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
    });

    it.each([
        [{ microphone: true }, "Kept running: in a call"],
        [{ screen: true }, "Kept running: in a call"],
        [{ playingAudio: true }, "Kept running: playing audio"],
    ])("%o keeps it warm: %s", async (change, words) => {
        await start();
        await controller.openService(svc("gmail-work"));
        bridge.emit("service-activity", activity("gmail-work", change));
        await controller.openService(svc("slack-work"));
        await vi.advanceTimersByTimeAsync(IDLE_MS * 2);
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(note("gmail-work")).toBe(words);
    });

    it("a service allowed to notify listens, unless listening is off for it or for all", async () => {
        const allowed = withDecision(emptyPreferences(), "gmail-work", "notifications", true);
        await start({ ...allowed, wakeIntervalSeconds: 0 });
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        await vi.advanceTimersByTimeAsync(IDLE_MS * 2);
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(note("gmail-work")).toBe("Kept running: listening for messages");

        await controller.setListenInBackground("gmail-work", false);
        await vi.advanceTimersByTimeAsync(IDLE_MS);
        expect(lifecycle("gmail-work")).toBe("cold");
        expect(bridge.preferences.services.find((s) => s.id === "gmail-work")?.listenInBackground).toBe(false);
    });

    it("a page that asks to stay is kept, and says why", async () => {
        await start();
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        bridge.objecting.add("gmail-work");
        await vi.advanceTimersByTimeAsync(IDLE_MS);
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(note("gmail-work")).toBe("Kept running: unsaved text");
        // Opening it again is the user seeing the page: the refusal is over.
        await controller.openService(svc("gmail-work"));
        expect(controller.state.protection.get("gmail-work")?.keptByPage).toBe(false);
    });

    it("the warm limit passes over protected services, and is then exceeded", async () => {
        await start(undefined, 1);
        await controller.openService(svc("gmail-work"));
        bridge.emit("service-activity", activity("gmail-work", { playingAudio: true }));
        vi.setSystemTime(T0 + 1000);
        await controller.openService(svc("slack-work"));
        vi.setSystemTime(T0 + 2000);
        await controller.openService(svc("outlook-work"));
        await settle();
        // slack-work is within the limit; gmail-work beyond it, but playing.
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(lifecycle("slack-work")).toBe("warm");
        expect(warmCount(controller.state.lifecycles)).toBe(2);
        expect(bridge.idsOf("try_hibernate_service")).toEqual([]);
    });
});

describe("memory pressure", () => {
    it("frees listeners least recently used first, never the one in view or one with typed text", async () => {
        let preferences = emptyPreferences();
        for (const id of ["gmail-work", "slack-work", "outlook-work"])
            preferences = withDecision(preferences, id, "notifications", true);
        await start({ ...preferences, wakeIntervalSeconds: 0 });
        for (const [i, id] of ["gmail-work", "slack-work", "outlook-work", "whatsapp-personal"].entries()) {
            vi.setSystemTime(T0 + i * 1000);
            await controller.openService(svc(id));
        }
        bridge.emit("service-activity", activity("gmail-work", { unsavedInput: true }));
        await settle();
        bridge.calls.length = 0;

        bridge.emit("memory-pressure", { level: "low" });
        await settle();
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["slack-work"]);
        expect(note("slack-work")).toBe("Hibernated: memory was low");

        bridge.emit("memory-pressure", { level: "critical" });
        await settle();
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["slack-work", "outlook-work"]);
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(lifecycle("whatsapp-personal")).toBe("active");

        await controller.openService(svc("slack-work"));
        expect(note("slack-work")).toBeNull();
    });
});

describe("the user's own hibernations", () => {
    it("Hibernate asks before typed text goes; Keep leaves it running, Discard hibernates", async () => {
        await start();
        await controller.openService(svc("gmail-work"));
        bridge.emit("service-activity", activity("gmail-work", { unsavedInput: true }));
        await controller.hibernateService("gmail-work");
        expect(controller.state.discardQuestion).toEqual({ ids: ["gmail-work"], names: [svc("gmail-work").name], all: false });
        expect(bridge.idsOf("hibernate_service")).toEqual([]);

        await controller.answerDiscard(false);
        expect(controller.state.discardQuestion).toBeNull();
        expect(lifecycle("gmail-work")).toBe("active");

        await controller.hibernateService("gmail-work");
        await controller.answerDiscard(true);
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
    });

    it("Hibernate asks the page first: one that objects makes the same question", async () => {
        await start();
        await controller.openService(svc("gmail-work"));
        bridge.objecting.add("gmail-work");
        await controller.hibernateService("gmail-work");
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
        expect(controller.state.discardQuestion).toEqual({ ids: ["gmail-work"], names: [svc("gmail-work").name], all: false });
        expect(lifecycle("gmail-work")).toBe("active");

        await controller.answerDiscard(false);
        expect(lifecycle("gmail-work")).toBe("active");
        expect(bridge.idsOf("hibernate_service")).toEqual([]);

        await controller.hibernateService("gmail-work");
        await controller.answerDiscard(true);
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");

        // A page that does not object goes at once, without a question.
        await controller.openService(svc("slack-work"));
        await controller.hibernateService("slack-work");
        expect(controller.state.discardQuestion).toBeNull();
        expect(lifecycle("slack-work")).toBe("cold");
    });

    it("Cold All lists the services with typed text; Keep frees only the others", async () => {
        await start();
        for (const id of ["gmail-work", "slack-work", "outlook-work"]) await controller.openService(svc(id));
        bridge.emit("service-activity", activity("gmail-work", { unsavedInput: true }));
        bridge.emit("service-activity", activity("outlook-work", { unsavedInput: true }));
        await controller.coldAll();
        expect(controller.state.discardQuestion).toEqual({
            ids: ["gmail-work", "outlook-work"],
            names: [svc("gmail-work").name, svc("outlook-work").name],
            all: true,
        });
        await controller.answerDiscard(false);
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        expect(bridge.commands()).not.toContain("hibernate_all_services");
        expect(lifecycle("gmail-work")).toBe("warm");
        expect(lifecycle("outlook-work")).toBe("active");

        await controller.coldAll();
        await controller.answerDiscard(true);
        expect(bridge.commands()).toContain("hibernate_all_services");
        expect(lifecycle("gmail-work")).toBe("cold");
    });
});

describe("waking sleepers", () => {
    const shown: string[] = [];
    class FakeNotification {
        onclick: (() => void) | null = null;
        constructor(title: string) {
            shown.push(title);
            notes.push(this);
        }
    }
    const notes: FakeNotification[] = [];

    async function startWakes(change: (p: Preferences) => Preferences = (p) => p) {
        shown.length = 0;
        notes.length = 0;
        vi.stubGlobal("Notification", FakeNotification);
        const listening = withDecision(emptyPreferences(), "slack-work", "notifications", true);
        await start(change({ ...listening, wakeIntervalSeconds: 10 }));
    }

    it("wakes a listener out of sight after an interval, reads its count, hibernates it and tells the rise", async () => {
        await startWakes();
        await vi.advanceTimersByTimeAsync(9_999);
        expect(bridge.commands()).toEqual([]);
        await vi.advanceTimersByTimeAsync(1);
        expect(bridge.commands()).toEqual(["session_state", "start_service_hidden"]);
        expect(bridge.callsOf("start_service_hidden")[0].args.launch).toMatchObject({ id: "slack-work" });
        expect(controller.state.waking).toBe("slack-work");
        expect(note("slack-work")).toBe("Checking for messages");
        expect(lifecycle("slack-work")).toBe("cold");

        bridge.emit("service-title-changed", { id: "slack-work", title: "Slack" });
        await vi.advanceTimersByTimeAsync(3_000);
        bridge.emit("service-title-changed", { id: "slack-work", title: "(3) Slack" });
        await vi.advanceTimersByTimeAsync(4_999);
        expect(bridge.idsOf("hibernate_service")).toEqual([]);
        await vi.advanceTimersByTimeAsync(1);
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        expect(controller.state.waking).toBeNull();
        expect(svc("slack-work").unreadCount).toBe(3);
        expect(shown).toEqual(["3 new in Slack"]);

        // A click opens the service.
        notes[0].onclick?.();
        await settle();
        expect(lifecycle("slack-work")).toBe("active");
    });

    it("a count that arrives just after the wake ended is still told, once", async () => {
        await startWakes();
        await vi.advanceTimersByTimeAsync(10_000);
        bridge.emit("service-title-changed", { id: "slack-work", title: "Slack" });
        await vi.advanceTimersByTimeAsync(5_000);
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        bridge.emit("service-title-changed", { id: "slack-work", title: "(2) Slack" });
        bridge.emit("service-title-changed", { id: "slack-work", title: "(4) Slack" });
        await settle();
        expect(shown).toEqual(["2 new in Slack"]);
    });

    it("a page whose title never settles goes back to sleep after a minute, telling nothing", async () => {
        await startWakes();
        await vi.advanceTimersByTimeAsync(10_000);
        expect(controller.state.waking).toBe("slack-work");
        await vi.advanceTimersByTimeAsync(59_999);
        expect(bridge.idsOf("hibernate_service")).toEqual([]);
        await vi.advanceTimersByTimeAsync(1);
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        expect(shown).toEqual([]);
    });

    it.each([
        ["locked", { locked: true, onBattery: false, batteryPercent: -1 }],
        ["on battery at 15 %", { locked: false, onBattery: true, batteryPercent: 15 }],
    ])("none while %s", async (_name, session) => {
        await startWakes();
        bridge.session = session;
        await vi.advanceTimersByTimeAsync(60_000);
        expect(bridge.commands().filter((c) => c !== "session_state")).toEqual([]);
    });

    it("none under memory pressure, none while muted tells a rise, none with the interval off", async () => {
        await startWakes((p) => withServicePreferences(p, "slack-work", (s) => ({ ...s, muted: true })));
        bridge.emit("memory-pressure", { level: "low" });
        await vi.advanceTimersByTimeAsync(60_000);
        expect(bridge.commands().filter((c) => c !== "session_state")).toEqual([]);
        // Five minutes after the warning, wakes go on; a muted service's rise is not told.
        await vi.advanceTimersByTimeAsync(5 * 60_000);
        expect(bridge.idsOf("start_service_hidden")).toEqual(["slack-work"]);
        bridge.emit("service-title-changed", { id: "slack-work", title: "(2) Slack" });
        await vi.advanceTimersByTimeAsync(5_000);
        expect(svc("slack-work").unreadCount).toBe(2);
        expect(shown).toEqual([]);

        await controller.setWakeInterval("0");
        bridge.calls.length = 0;
        await vi.advanceTimersByTimeAsync(10 * 60_000);
        expect(bridge.commands()).toEqual([]);
    });
});
