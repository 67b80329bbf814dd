import { beforeEach, describe, expect, it, vi } from "vitest";
import { credentialsMessage, noWorkspaceMessage, schemeMessage, numberValue, paletteColor, slugify, uniqueId } from "../src/editing";
import { activeService } from "../src/selectors";
import type { AppConfig } from "../src/types";
import { profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, showBanner, startShell as started, useFakeClock } from "./support/shell";

// Submits the service form; answers whether the page took the entry (the form then empties).
async function add(name: string, url: string): Promise<boolean> {
    const { accepted, done } = controller.addService(name, url);
    await done;
    return accepted;
}

async function addWorkspace(name: string): Promise<boolean> {
    const { accepted, done } = controller.addWorkspace(name);
    await done;
    return accepted;
}

function lastService() {
    return controller.state.config.services.at(-1)!;
}

useFakeClock();

describe("ids and colours", () => {
    it.each([
        ["Gmail Work", "gmail-work"],
        ["  Team -- Chat!! ", "team-chat"],
        ["team chat", "team-chat"],
        ["TEAM_CHAT", "team-chat"],
        ["Ünïcödé", "n-c-d"],
        ["İstanbul", "i-stanbul"],
        ["Почта", ""],
        ["日本語", ""],
        ["a".repeat(60), "a".repeat(48)],
        // The cut comes after trimming, so a slug may end in a dash.
        [`${"a".repeat(47)} bc`, `${"a".repeat(47)}-`],
        ["--x--", "x"],
    ])("slugify(%j) is %j", (text, slug) => {
        expect(slugify(text)).toBe(slug);
    });

    it.each([
        ["mail", [], "mail"],
        ["mail", ["mail"], "mail-2"],
        ["mail", ["mail", "mail-2", "mail-3"], "mail-4"],
        ["mail", ["mail", "mail-3"], "mail-2"],
        ["", [], "service"],
        ["", ["service", "service-2"], "service-3"],
    ])("uniqueId(%j, %j) is %j", (base, taken, id) => {
        expect(uniqueId(base, taken)).toBe(id);
    });

    it("takes palette colours in order and wraps after six", () => {
        expect([0, 1, 2, 3, 4, 5, 6, 13].map(paletteColor)).toEqual([
            "#2f6fed",
            "#168b64",
            "#b55a30",
            "#7357d8",
            "#c24168",
            "#0f766e",
            "#2f6fed",
            "#168b64",
        ]);
    });

    it.each([
        ["", 0],
        ["  ", 0],
        ["12", 12],
        ["2.5", 2.5],
        ["-3", -3],
        ["abc", 0],
        ["1e3", 1000],
    ])("a field reading %j is the number %d", (text, value) => {
        expect(numberValue(text)).toBe(value);
    });
});

describe("adding a service", () => {
    beforeEach(async () => started());

    it("builds the service from the form, saves, then opens it and parks the one it replaces", async () => {
        await showBanner("old");
        await controller.openService(activeService(controller.state.config)!);
        bridge.calls.length = 0;
        expect(await add("  Team Board ", "https://board.example.com/home?x=1")).toBe(true);

        expect(lastService()).toEqual({
            id: "team-board",
            workspaceId: "work",
            name: "Team Board",
            url: "https://board.example.com/home?x=1",
            iconText: "TE",
            color: "#2f6fed",
            unreadCount: 0,
            sortOrder: 3,
            hibernation: { suspendAfterSeconds: 20, keepWarm: false },
        });
        expect(controller.state.errorText).toBe("");
        expect(bridge.commands()).toEqual(["save_config", "park_service", "show_service", "save_config"]);
        expect(bridge.callsOf("save_config")[0].args.config).toMatchObject({ activeServiceId: "team-board" });
        // Parked like on every other open: warm, with an idle timer that later frees it.
        expect(bridge.idsOf("park_service")).toEqual(["gmail-work"]);
        expect(controller.state.lifecycles.get("gmail-work")?.lifecycle).toBe("warm");
        expect(vi.getTimerCount()).toBe(1);
        expect(controller.state.lifecycles.get("team-board")?.lifecycle).toBe("active");
        await vi.advanceTimersByTimeAsync(20_000);
        expect(bridge.idsOf("try_hibernate_service")).toEqual(["gmail-work"]);
    });

    it("names a service after its host when the name is empty", async () => {
        await add("", "https://www.example.org");
        expect(lastService()).toMatchObject({
            id: "example-org",
            name: "example.org",
            iconText: "EX",
            url: "https://www.example.org/",
        });
    });

    it("makes ids unique: punctuation and case collide, other scripts become service", async () => {
        await add("Team Chat", "https://a.example");
        await add("team-chat!", "https://b.example");
        await add("Почта", "https://c.example");
        await add("日本", "https://d.example");
        expect(controller.state.config.services.slice(-4).map((s) => s.id)).toEqual([
            "team-chat",
            "team-chat-2",
            "service",
            "service-2",
        ]);
        expect(controller.state.config.services.slice(-4).map((s) => s.iconText)).toEqual(["TE", "TE", "ПО", "日本"]);
    });

    it("colours by the count over all workspaces and orders by the visible list", async () => {
        await controller.switchWorkspace("personal");
        await add("One", "https://one.example");
        await add("Two", "http://two.example:8080/x");
        expect(controller.state.config.services.slice(-2).map((s) => [s.workspaceId, s.color, s.sortOrder, s.url])).toEqual([
            ["personal", "#2f6fed", 3, "https://one.example/"],
            ["personal", "#168b64", 4, "http://two.example:8080/x"],
        ]);
    });

    it.each([
        ["not an address", undefined],
        ["ftp://files.example.com", schemeMessage()],
        ["file:///etc/passwd", schemeMessage()],
        ["javascript:alert(1)", schemeMessage()],
        ["https://me:s3cret@mail.example.com/", credentialsMessage()],
        ["https://me@mail.example.com/", credentialsMessage()],
        ["https://:s3cret@mail.example.com/", credentialsMessage()],
        ["https:me:s3cret@mail.example.com", credentialsMessage()],
    ])("refuses %j and keeps the texts", async (url, message) => {
        const before = controller.state.config;
        // Refused: the form keeps both texts for correction.
        expect(await add("Thing", url)).toBe(false);
        expect(controller.state.config).toBe(before);
        if (message) expect(controller.state.errorText).toBe(message);
        else expect(controller.state.errorText).not.toBe("");
        expect(bridge.calls).toEqual([]);
    });

    it("refuses when there is no workspace to add to", async () => {
        await started(profileWith((c) => (c.workspaces = [])));
        expect(await add("Thing", "https://thing.example")).toBe(false);
        expect(controller.state.errorText).toBe(noWorkspaceMessage());
        expect(bridge.calls).toEqual([]);
    });
});

describe("duplicating a service", () => {
    beforeEach(async () => started());

    it("counts every service with the same address", async () => {
        const select = (id: string) => controller.openService(controller.state.config.services.find((s) => s.id === id)!);
        controller.duplicateService();
        expect([lastService().id, lastService().name]).toEqual(["gmail-work-2", "Gmail Work 2"]);
        await select("gmail-work");
        controller.duplicateService();
        expect([lastService().id, lastService().name]).toEqual(["gmail-work-3", "Gmail Work 3"]);
        await select("gmail-work-2");
        controller.duplicateService();
        expect([lastService().id, lastService().name]).toEqual(["gmail-work-2-4", "Gmail Work 2 4"]);
    });

    it("copies the rest, selects the copy without opening it, and only saves", async () => {
        await started(
            profileWith((c) => {
                c.services[0].unreadCount = 9;
                c.services[0].hibernation = { suspendAfterSeconds: 99, keepWarm: true };
            }),
        );
        await controller.openService(activeService(controller.state.config)!);
        bridge.calls.length = 0;
        controller.duplicateService();
        await settle();
        expect(lastService()).toEqual({
            id: "gmail-work-2",
            workspaceId: "work",
            name: "Gmail Work 2",
            url: "https://mail.google.com",
            iconText: "GM",
            color: "#d93025",
            unreadCount: 0,
            sortOrder: 3,
            hibernation: { suspendAfterSeconds: 99, keepWarm: true },
        });
        expect(controller.state.config.activeServiceId).toBe("gmail-work-2");
        expect(controller.state.lifecycles.get("gmail-work-2")).toEqual({ lifecycle: "cold", lastActiveAt: 0 });
        expect(controller.state.lifecycles.get("gmail-work")?.lifecycle).toBe("active");
        expect(bridge.commands()).toEqual(["save_config"]);
    });

    it("makes an over-long id that the host refuses; the banner shows it and the copy stays", async () => {
        const longId = "x".repeat(62);
        await started(
            profileWith((c) => {
                c.services[0].id = longId;
                c.activeServiceId = longId;
            }),
        );
        bridge.fail("save_config", `invalid service id '${longId}-2'`);
        controller.duplicateService();
        await settle();
        expect(controller.state.errorText).toBe(`invalid service id '${longId}-2'`);
        expect(lastService().id).toBe(`${longId}-2`);
    });
});

describe("adding a workspace", () => {
    beforeEach(async () => started());

    it("appends it, makes it active, empties the input and saves", async () => {
        // Taken: the form empties.
        expect(await addWorkspace("  Side Project ")).toBe(true);
        expect(controller.state.config.workspaces.at(-1)).toEqual({ id: "side-project", name: "Side Project", color: "#b55a30" });
        expect(controller.state.config.activeWorkspaceId).toBe("side-project");
        expect(bridge.commands()).toEqual(["save_config"]);
        // Nothing is opened; the previous service stays the active one.
        expect(activeService(controller.state.config)?.id).toBe("gmail-work");
    });

    it.each([
        ["Work", "work-2"],
        ["Личное", "service"],
    ])("the name %j gives the id %j", async (name, id) => {
        await addWorkspace(name);
        expect(controller.state.config.workspaces.at(-1)?.id).toBe(id);
    });

    it("does nothing for an empty name", async () => {
        const before = controller.state.config;
        // Refused: the form keeps its text.
        expect(await addWorkspace("   ")).toBe(false);
        expect(controller.state.config).toBe(before);
        expect(bridge.calls).toEqual([]);
    });
});

describe("inspector edits", () => {
    beforeEach(async () => started());

    it("an unread edit saves and sends the total that includes it", async () => {
        await started(profileWith((c) => (c.services[4].unreadCount = 2)));
        controller.setUnreadCount("gmail-work", "3");
        await settle();
        expect(bridge.calls.map((c) => [c.command, c.command === "set_app_badge" ? c.args.count : undefined])).toEqual([
            ["save_config", undefined],
            ["set_app_badge", 5],
        ]);
        const saved = bridge.callsOf("save_config")[0].args.config as AppConfig;
        expect(saved.services.map((s) => s.unreadCount)).toEqual([3, 0, 0, 0, 2, 0]);
    });

    it("a refused badge after an edit is not shown", async () => {
        bridge.fail("set_app_badge", "failed to set app badge: no launcher");
        controller.setUnreadCount("gmail-work", "4");
        await settle();
        expect(controller.state.errorText).toBe("");
    });

    it("an emptied idle field stores 0, and the next park uses the global idle time", async () => {
        await started(
            profileWith((c) => {
                c.settings.resource.globalSuspendAfterSeconds = 40;
                c.settings.resource.warmServiceLimit = 3;
            }),
        );
        controller.setIdleSeconds("gmail-work", "");
        expect(controller.state.config.services[0].hibernation).toEqual({ suspendAfterSeconds: 0, keepWarm: false });
        await controller.openService(controller.state.config.services[0]);
        await controller.openService(controller.state.config.services[1]);
        await vi.advanceTimersByTimeAsync(39_999);
        expect(controller.state.lifecycles.get("gmail-work")?.lifecycle).toBe("warm");
        await vi.advanceTimersByTimeAsync(1);
        expect(controller.state.lifecycles.get("gmail-work")?.lifecycle).toBe("cold");
    });

    it("an edit of an unknown id changes and sends nothing", async () => {
        const before = controller.state.config;
        controller.setUnreadCount("missing", "3");
        expect(controller.state.config.services).toEqual(before.services);
        expect(bridge.calls).toEqual([]);
    });

    it("a warm limit of 0 hibernates every warm service at once, before the save", async () => {
        await started(profileWith((c) => (c.settings.resource.warmServiceLimit = 3)));
        await controller.openService(controller.state.config.services[0]);
        await controller.openService(controller.state.config.services[1]);
        await controller.openService(controller.state.config.services[2]);
        bridge.calls.length = 0;
        controller.setWarmLimit("0");
        await settle();
        expect(bridge.commands()).toEqual(["try_hibernate_service", "try_hibernate_service", "save_config"]);
        expect(new Set(bridge.idsOf("try_hibernate_service"))).toEqual(new Set(["gmail-work", "slack-work"]));
        expect(bridge.callsOf("save_config")[0].args.config).toMatchObject({ settings: { resource: { warmServiceLimit: 0 } } });
    });

    it("the global idle edit is kept as typed, fractions included", async () => {
        controller.setGlobalIdle("7.5");
        await settle();
        expect(controller.state.config.settings.resource.globalSuspendAfterSeconds).toBe(7.5);
        expect(bridge.commands()).toEqual(["save_config"]);
    });
});
