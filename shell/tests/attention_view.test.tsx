import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { options, type VNode } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { framesLater, profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, stopShell } from "./support/shell";
import { mountShell as mount } from "./support/view";

// What the page draws of counts, activity, prompts and decisions.

afterEach(() => {
    cleanup();
    stopShell();
});

const icons = () => [...document.querySelectorAll<HTMLElement>(".service-list .service-initials")];
const tabs = () => [...document.querySelectorAll<HTMLElement>(".workspace-tabs > button")];
const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text);

describe("counts and activity", () => {
    it("each icon carries its count, shortened above 99, and each tab its services' total", async () => {
        await mount(
            profileWith((c) => {
                c.services[0].unreadCount = 7;
                c.services[1].unreadCount = 150;
                c.services[3].unreadCount = 2;
            }),
        );
        expect(icons().map((i) => i.dataset.count ?? null)).toEqual(["7", "99+", null]);
        // The icon's own text stays its initials; the row's badge keeps the whole number.
        expect(icons().map((i) => i.textContent)).toEqual(["GM", "SL", "OL"]);
        expect(document.querySelectorAll(".service-list .badge")[1].textContent).toBe("150");
        expect(tabs().map((t) => t.dataset.unread ?? null)).toEqual(["99+", "2"]);
        expect(tabs().map((t) => t.textContent)).toEqual(["Work", "Personal"]);
    });

    it("a service with activity and no count shows the dot; a count replaces it", async () => {
        await mount();
        bridge.emit("service-title-changed", { id: "slack-work", title: "• Slack" });
        await settle();
        expect(icons().map((i) => i.dataset.activity !== undefined)).toEqual([false, true, false]);
        bridge.emit("service-title-changed", { id: "slack-work", title: "(2) Slack" });
        await settle();
        expect(icons()[1].dataset.activity).toBeUndefined();
        expect(icons()[1].dataset.count).toBe("2");
    });
});

describe("what a title redraws", () => {
    // The components drawn while it records, by name; a row or a tab with its id.
    function recordDraws(): { drawn: Set<string>; stop: () => void } {
        const record = { drawn: new Set<string>(), stop: () => {} };
        const previous = options.diffed;
        options.diffed = (vnode: VNode) => {
            if (typeof vnode.type === "function") {
                const props = vnode.props as { service?: { id: string }; workspace?: { id: string } };
                const id = props.service?.id ?? props.workspace?.id;
                record.drawn.add(id === undefined ? vnode.type.name : `${vnode.type.name} ${id}`);
            }
            previous?.(vnode);
        };
        record.stop = () => (options.diffed = previous);
        return record;
    }

    it("a title without a new count redraws its row alone", async () => {
        await mount();
        const draws = recordDraws();
        try {
            bridge.emit("service-title-changed", { id: "slack-work", title: "Slack | Ada is typing" });
            await settle();
            const row = document.querySelector<HTMLElement>('.service-list [data-service-id="slack-work"]');
            expect(row?.title).toBe("Slack | Ada is typing");
            // Activity from a title is the row's own too.
            bridge.emit("service-title-changed", { id: "slack-work", title: "• Slack" });
            await settle();
            expect(icons()[1].dataset.activity).toBe("");
            expect([...draws.drawn]).toEqual(["ServiceRow slack-work"]);
            // Whatever waits for the page to be drawn is not kept waiting by a change left to the rows.
            let drawn = false;
            void controller.whenRendered().then(() => (drawn = true));
            await settle();
            expect(drawn).toBe(true);
        } finally {
            draws.stop();
        }
    });

    // The work workspace is in view with Gmail active; WhatsApp and Telegram (4 unread) are in
    // the personal one.
    it.each([
        { service: "in the list", id: "slack-work", drawn: ["ServiceRow slack-work", "WorkspaceTab work"] },
        {
            service: "active, in the inspector",
            id: "gmail-work",
            drawn: ["ServiceRow gmail-work", "UnreadField", "WorkspaceTab work"],
        },
        { service: "of a workspace not in view", id: "whatsapp-personal", drawn: ["WorkspaceTab personal"] },
    ])("a new count of a service $service redraws what shows it and nothing else", async ({ id, drawn }) => {
        await mount(profileWith((c) => (c.services[4].unreadCount = 4)));
        // A service's first count also notes in the preferences when a count was seen, which
        // the page draws as a whole; a chat page's next messages do not.
        bridge.emit("service-title-changed", { id, title: "(1) Chat" });
        await settle();
        const draws = recordDraws();
        try {
            bridge.emit("service-title-changed", { id, title: "(3) Chat" });
            await settle();
            await framesLater();
            expect([...draws.drawn].sort()).toEqual([...drawn].sort());
        } finally {
            draws.stop();
        }
        const count = (serviceId: string) =>
            document.querySelector<HTMLElement>(`.service-list [data-service-id="${serviceId}"] .service-initials`)
                ?.dataset.count;
        const inView = id !== "whatsapp-personal";
        expect(count(id)).toBe(inView ? "3" : undefined);
        expect(tabs().map((t) => t.dataset.unread ?? null)).toEqual(inView ? ["3", "4"] : [null, "7"]);
        expect(screen.getByLabelText<HTMLInputElement>("Unread").value).toBe(id === "gmail-work" ? "3" : "0");
        let rendered = false;
        void controller.whenRendered().then(() => (rendered = true));
        await settle();
        expect(rendered).toBe(true);
    });
});

describe("prompts and decisions", () => {
    it("a prompt names the service as text and Allow answers it and lists the decision", async () => {
        await mount(profileWith((c) => (c.services[0].name = "<b>Mail</b>")));
        bridge.emit("permission-requested", { id: "gmail-work", requestId: 4, kind: "media" });
        await settle();
        const prompt = document.querySelector(".permission-prompt p");
        expect(prompt?.textContent).toBe("<b>Mail</b> wants to use your camera and microphone");
        expect(prompt?.querySelector("b")).toBeNull();

        fireEvent.click(button("Allow")!);
        await settle();
        expect(document.querySelector(".permission-prompt")).toBeNull();
        expect(bridge.callsOf("answer_permission").map((c) => c.args)).toEqual([
            { id: "gmail-work", requestId: 4, allow: true },
        ]);
        expect([...document.querySelectorAll(".decisions li span")].map((s) => s.textContent)).toEqual([
            "Camera and microphone: Allowed",
        ]);

        fireEvent.click(document.querySelector<HTMLButtonElement>(".decisions button")!);
        await settle();
        expect(document.querySelector(".decisions")).toBeNull();
        expect(bridge.preferences.services[0].permissions).toEqual([]);
    });

    it("the toolbar's Do Not Disturb follows the preferences, from the page and from the tray", async () => {
        await mount();
        const toggle = () => document.querySelector(".toolbar button.toggle")?.getAttribute("aria-pressed");
        expect(toggle()).toBe("false");
        fireEvent.click(button("Do Not Disturb")!);
        await settle();
        expect(toggle()).toBe("true");
        expect(bridge.preferences.doNotDisturb).toBe(true);
        bridge.emit("do-not-disturb-changed", { doNotDisturb: false });
        await settle();
        expect(toggle()).toBe("false");
    });
});
