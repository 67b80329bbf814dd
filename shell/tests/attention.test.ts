import { beforeEach, describe, expect, it, vi } from "vitest";
import { CLEAR_DELAY_MS, COUNT_SAVE_MS } from "../src/attention";
import { servicePreferences } from "../src/preferences";
import { builtInProfile } from "../src/profile";
import { FakeBridge, profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, makeShell, START_UP_CALLS, startShell as started, useFakeClock } from "./support/shell";

const count = (id: string) => controller.state.config.services.find((s) => s.id === id)?.unreadCount;
const title = (id: string, text: string) => bridge.emit("service-title-changed", { id, title: text });
const badges = () => bridge.callsOf("set_app_badge").map((c) => c.args.count);
const saves = () => bridge.callsOf("save_config").length;

useFakeClock();

describe("unread counts from titles", () => {
    beforeEach(async () => started());

    it("a count in the title becomes the service's count and the badge total at once", async () => {
        title("gmail-work", "(3) Inbox");
        expect(count("gmail-work")).toBe(3);
        title("slack-work", "Slack [2]");
        expect(count("slack-work")).toBe(2);
        await settle();
        expect(badges()).toEqual([3, 5]);
    });

    it("a count that falls to zero waits until the title has stayed clear, so a blinking title holds", async () => {
        title("gmail-work", "(3) Inbox");
        for (let second = 0; second < 10; second++) {
            title("gmail-work", "Inbox");
            vi.advanceTimersByTime(1000);
            title("gmail-work", "(3) Inbox");
            vi.advanceTimersByTime(1000);
            expect(count("gmail-work")).toBe(3);
        }
        title("gmail-work", "Inbox");
        vi.advanceTimersByTime(CLEAR_DELAY_MS - 1);
        expect(count("gmail-work")).toBe(3);
        vi.advanceTimersByTime(1);
        expect(count("gmail-work")).toBe(0);
        await settle();
        expect(badges()).toEqual([3, 0]);
    });

    it("a falling count that is not zero and a rising one apply at once", () => {
        title("gmail-work", "(5) Inbox");
        title("gmail-work", "(2) Inbox");
        expect(count("gmail-work")).toBe(2);
        title("gmail-work", "(99+) Inbox");
        expect(count("gmail-work")).toBe(100);
    });

    it("an empty title (a page loading) changes nothing", () => {
        title("gmail-work", "(4) Inbox");
        title("gmail-work", "");
        vi.advanceTimersByTime(CLEAR_DELAY_MS * 3);
        expect(count("gmail-work")).toBe(4);
    });

    it("counts are saved at most once in the coalescing time, with the latest counts", async () => {
        for (let n = 1; n <= 20; n++) {
            title("gmail-work", `(${n}) Inbox`);
            vi.advanceTimersByTime(100);
        }
        expect(saves()).toBe(0);
        vi.advanceTimersByTime(COUNT_SAVE_MS);
        await settle();
        expect(saves()).toBe(1);
        const saved = bridge.callsOf("save_config")[0].args.config;
        expect(saved.services.find((s) => s.id === "gmail-work")?.unreadCount).toBe(20);
        // A title that repeats the count saves nothing more.
        title("gmail-work", "(20) Inbox · again");
        vi.advanceTimersByTime(COUNT_SAVE_MS * 2);
        await settle();
        expect(saves()).toBe(1);
    });

    it("a hibernated service keeps its last count", async () => {
        title("gmail-work", "(6) Inbox");
        await controller.hibernateService("gmail-work");
        vi.advanceTimersByTime(COUNT_SAVE_MS * 2);
        await settle();
        expect(count("gmail-work")).toBe(6);
    });

    it("activity without a number shows a dot and keeps the count at zero until the title clears", () => {
        title("slack-work", "• Slack");
        expect(count("slack-work")).toBe(0);
        expect(controller.state.activity.get("slack-work")).toBe("title");
        title("slack-work", "Slack");
        vi.advanceTimersByTime(CLEAR_DELAY_MS);
        expect(controller.state.activity.has("slack-work")).toBe(false);
    });
});

describe("notifications of services", () => {
    beforeEach(async () => started(profileWith((c) => (c.services[1].unreadCount = 2))));

    it("mark activity on a service whose count is zero, until the user opens it", async () => {
        bridge.emit("service-notified", { id: "gmail-work" });
        bridge.emit("service-notified", { id: "slack-work" });
        expect([...controller.state.activity]).toEqual([["gmail-work", "notification"]]);
        const gmail = controller.state.config.services.find((s) => s.id === "gmail-work");
        await controller.openService(gmail!);
        expect(controller.state.activity.size).toBe(0);
    });

    it("a click on a service's notification opens that service, in its own workspace", async () => {
        bridge.emit("service-notification-clicked", { id: "whatsapp-personal" });
        await settle();
        expect(bridge.idsOf("show_service")).toEqual(["whatsapp-personal"]);
        expect(controller.state.config.activeWorkspaceId).toBe("personal");
    });

    it.each([
        ["an unknown service", { id: "nobody" }],
        ["no id", {}],
        ["an id that is no text", { id: 3 }],
    ])("a click naming %s does nothing", async (_, payload) => {
        bridge.emit("service-notification-clicked", payload);
        await settle();
        expect(bridge.calls).toEqual([]);
    });

    it("do-not-disturb switched from the tray reaches the page's toggle without a save", () => {
        bridge.emit("do-not-disturb-changed", { doNotDisturb: true });
        expect(controller.state.preferences.doNotDisturb).toBe(true);
        expect(bridge.calls).toEqual([]);
    });
});

describe("permission prompts", () => {
    beforeEach(async () => started());

    const request = (requestId: number, kind = "media", id = "gmail-work") =>
        bridge.emit("permission-requested", { id, requestId, kind });

    it("a request waits as a prompt; the answer is saved first, then given to every request that asks the same", async () => {
        request(1);
        request(2);
        request(3, "notifications");
        expect(controller.state.prompts.map((p) => p.requestId)).toEqual([1, 2, 3]);
        await controller.answerPrompt(controller.state.prompts[0], true);
        expect(bridge.commands()).toEqual(["save_preferences", "answer_permission", "answer_permission"]);
        expect(bridge.callsOf("answer_permission").map((c) => c.args)).toEqual([
            { id: "gmail-work", requestId: 1, allow: true },
            { id: "gmail-work", requestId: 2, allow: true },
        ]);
        expect(servicePreferences(bridge.preferences, "gmail-work").permissions).toEqual([
            { kind: "media", decision: "allow" },
        ]);
        expect(controller.state.prompts.map((p) => p.requestId)).toEqual([3]);
    });

    it("a block is remembered as such, replacing an earlier decision", async () => {
        request(1);
        await controller.answerPrompt(controller.state.prompts[0], true);
        // A later answer to the same question (a prompt still on screen) replaces the first.
        await controller.answerPrompt({ id: "gmail-work", requestId: 2, kind: "media" }, false);
        expect(servicePreferences(bridge.preferences, "gmail-work").permissions).toEqual([
            { kind: "media", decision: "block" },
        ]);
        expect(bridge.callsOf("answer_permission").at(-1)?.args.allow).toBe(false);
    });

    it("a decision the page already holds answers at once, without a prompt", async () => {
        request(1);
        await controller.answerPrompt(controller.state.prompts[0], false);
        bridge.calls.length = 0;
        request(2);
        await settle();
        expect(controller.state.prompts).toEqual([]);
        expect(bridge.callsOf("answer_permission").map((c) => c.args)).toEqual([
            { id: "gmail-work", requestId: 2, allow: false },
        ]);
    });

    it("a request of a service the page does not know is refused", async () => {
        request(5, "media", "nobody");
        await settle();
        expect(controller.state.prompts).toEqual([]);
        expect(bridge.callsOf("answer_permission").map((c) => c.args)).toEqual([
            { id: "nobody", requestId: 5, allow: false },
        ]);
    });

    it("an answer the host can no longer deliver keeps the decision", async () => {
        bridge.fail("answer_permission", "failed to answer the permission request: no permission request 1 waits");
        request(1);
        await controller.answerPrompt(controller.state.prompts[0], true);
        await settle();
        expect(controller.state.errorText).toBe("");
        expect(servicePreferences(controller.state.preferences, "gmail-work").permissions).toHaveLength(1);
    });

    it.each([
        ["a negative request id", { id: "gmail-work", requestId: -1, kind: "media" }],
        ["a request id that is no number", { id: "gmail-work", requestId: "1", kind: "media" }],
        ["no kind", { id: "gmail-work", requestId: 1 }],
    ])("a payload with %s is ignored", (_, payload) => {
        bridge.emit("permission-requested", payload);
        expect(controller.state.prompts).toEqual([]);
    });

    it("forgetting a decision, muting and do-not-disturb are saved in the preferences", async () => {
        request(1);
        await controller.answerPrompt(controller.state.prompts[0], true);
        await controller.forgetPermission("gmail-work", "media");
        await controller.setMuted("gmail-work", true);
        await controller.setDoNotDisturb(true);
        expect(bridge.preferences.doNotDisturb).toBe(true);
        expect(servicePreferences(bridge.preferences, "gmail-work")).toMatchObject({ permissions: [], muted: true });
    });
});

describe("service titles from the host", () => {
    beforeEach(async () => started());

    it("keeps the latest title of each service", async () => {
        bridge.emit("service-title-changed", { id: "slack-work", title: "Slack | 3 new" });
        bridge.emit("service-title-changed", { id: "gmail-work", title: "Inbox - ada@example.com" });
        bridge.emit("service-title-changed", { id: "slack-work", title: "Slack | general" });
        expect([...controller.state.titles]).toEqual([
            ["slack-work", "Slack | general"],
            ["gmail-work", "Inbox - ada@example.com"],
        ]);
        // A title without a count is no command: nothing is sent and nothing is saved.
        expect(bridge.calls).toEqual([]);
    });

    it.each([
        ["no object", "Inbox"],
        ["null", null],
        ["a list", [{ id: "gmail-work", title: "Inbox" }]],
        ["a missing id", { title: "Inbox" }],
        ["an empty id", { id: "", title: "Inbox" }],
        ["an id that is no text", { id: 7, title: "Inbox" }],
        ["a missing title", { id: "gmail-work" }],
        ["a title that is no text", { id: "gmail-work", title: { toString: (): string => "Inbox" } }],
        ["an unknown service", { id: "no-such-service", title: "Inbox" }],
        ["an inherited name as id", { id: "__proto__", title: "Inbox" }],
    ])("ignores a payload with %s", (_, payload) => {
        const before = controller.state;
        bridge.emit("service-title-changed", payload);
        expect(controller.state).toBe(before);
    });

    it.each([
        ["100 KB of text", "x".repeat(100_000), "x".repeat(1024)],
        ["1025 characters", `${"a".repeat(1024)}b`, "a".repeat(1024)],
        ["exactly 1024 characters", "a".repeat(1024), "a".repeat(1024)],
        // Counted by character: the cut never splits a pair of UTF-16 units.
        ["a pair on the limit", `${"a".repeat(1023)}😀b`, `${"a".repeat(1023)}😀`],
        ["a lone surrogate", `\ud800${"a".repeat(1100)}`, `\ud800${"a".repeat(1023)}`],
    ])("caps a title of %s", (_, title, kept) => {
        bridge.emit("service-title-changed", { id: "gmail-work", title });
        expect(controller.state.titles.get("gmail-work")).toBe(kept);
    });

    it("keeps quotes, backslashes, markup and line separators as plain text", () => {
        const title = `"q" 'a' \\ </script><script>alert(1)</script>\u2028\u2029`;
        bridge.emit("service-title-changed", { id: "gmail-work", title });
        expect(controller.state.titles.get("gmail-work")).toBe(title);
    });

    it("stops listening when the page is torn down", () => {
        expect(bridge.subscriberCount("service-title-changed")).toBe(1);
        controller.dispose();
        expect(bridge.subscriberCount("service-title-changed")).toBe(0);
    });

    it("runs with a host that sends no events", async () => {
        const old = new FakeBridge();
        makeShell(builtInProfile(), { bridge: null });
        globalThis.__corvane__ = { invoke: (command, args) => old.invoke(command, args) };
        await controller.start();
        expect(old.commands()).toEqual(START_UP_CALLS);
        expect(controller.state.errorText).toBe("");
    });
});
