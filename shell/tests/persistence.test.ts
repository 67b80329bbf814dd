import { beforeEach, describe, expect, it } from "vitest";
import { emptyPreferences } from "../src/preferences";
import { builtInProfile } from "../src/profile";
import { settle } from "./support/fakeBridge";
import {
    bridge,
    controller,
    lifecycle,
    makeShell,
    saveAgain,
    startShell as started,
    svc,
    useFakeClock,
} from "./support/shell";

// Saving the configuration, the preferences beside it, and a workspaces.json that someone else
// changed.

useFakeClock();

describe("saving", () => {
    beforeEach(async () => started());

    it("a refused save shows the host's message and keeps the change for the next save", async () => {
        bridge.fail("save_config", "invalid service id 'a b'");
        await controller.openService(svc("slack-work"));
        expect(controller.state.errorText).toBe("invalid service id 'a b'");
        expect(controller.state.config.activeServiceId).toBe("slack-work");
        bridge.handlers.save_config = () => null;
        await saveAgain();
        expect(bridge.callsOf("save_config")[1].args.config).toMatchObject({ activeServiceId: "slack-work" });
    });

    it("parking, hibernation, Cold All and a switch to nowhere do not save", async () => {
        await controller.openService(svc("gmail-work"));
        bridge.calls.length = 0;
        // An open parks the service it leaves before it shows the next one, and saves only then.
        const held = bridge.hold("show_service");
        const opening = controller.openService(svc("slack-work"));
        await settle();
        expect(bridge.commands()).toEqual(["park_service", "show_service"]);
        held[0].release();
        await opening;
        bridge.calls.length = 0;
        await controller.hibernateService("gmail-work");
        await controller.coldAll();
        expect(bridge.commands()).not.toContain("save_config");
    });
});

describe("preferences", () => {
    it("are loaded at start and saved through the host, which answers them as kept", async () => {
        makeShell();
        bridge.preferences = { ...emptyPreferences(), doNotDisturb: true };
        await controller.start();
        expect(controller.state.preferences.doNotDisturb).toBe(true);

        // The host drops entries of services that do not exist; the page adopts its answer.
        bridge.handlers.save_preferences = ({ preferences }) => ({ ...preferences, services: [] });
        expect(await controller.setDoNotDisturb(false)).toBe(true);
        const saved = await controller.setMuted("gone", true);
        expect(saved).toBe(true);
        expect(bridge.callsOf("save_preferences")[1].args.preferences.services).toHaveLength(1);
        expect(controller.state.preferences).toEqual(emptyPreferences());
    });

    it("a file that cannot be read is reported, and nothing replaces it", async () => {
        makeShell();
        bridge.fail("load_preferences", "failed to parse preferences: expected ident at line 4 column 0");
        await controller.start();
        expect(controller.state.errorText).toBe("failed to parse preferences: expected ident at line 4 column 0");
        expect(controller.state.config).toEqual(builtInProfile()); // the configuration itself loaded

        const saved = await controller.setDoNotDisturb(true);
        expect(saved).toBe(false);
        expect(controller.state.preferences.doNotDisturb).toBe(true); // kept for this session
        expect(bridge.commands()).not.toContain("save_preferences");
        expect(controller.state.errorText).toContain("failed to parse preferences");
    });

    it("preferences with a decision outside the host's words are refused as they enter, as an unreadable file", async () => {
        makeShell();
        bridge.answerUntyped("load_preferences", () => ({
            version: 1,
            doNotDisturb: true,
            inspectorHidden: false,
            services: [
                {
                    id: "slack-work",
                    permissions: [{ kind: "media", decision: "maybe" }],
                    muted: false,
                    zoom: 1,
                    userAgent: "",
                    memoryLimitMiB: 0,
                },
            ],
        }));
        await controller.start();
        expect(controller.state.errorText).toBe("the host answered load_preferences with a value the page cannot use");
        expect(controller.state.preferences.doNotDisturb).toBe(false);
        expect(await controller.setDoNotDisturb(true)).toBe(false);
        expect(bridge.commands()).not.toContain("save_preferences");
    });

    it("a refused save shows the host's message", async () => {
        await started();
        bridge.fail("save_preferences", "invalid preferences: duplicate service id 'a' in preferences");
        expect(await controller.setDoNotDisturb(false)).toBe(false);
        expect(controller.state.errorText).toBe("invalid preferences: duplicate service id 'a' in preferences");
    });
});

describe("workspaces.json changed by someone else", () => {
    const BROKEN = "failed to parse config: EOF while parsing a value at line 3 column 0";

    beforeEach(async () => started());

    // The configuration as the file now holds it, built from the page's own.
    function onDisk(change: (config: ReturnType<typeof builtInProfile>) => void) {
        const config = structuredClone(controller.state.config);
        change(config);
        return config;
    }

    it("loads a valid file: renamed services show, removed ones are hibernated, the front service stays", async () => {
        await controller.openService(svc("gmail-work"));
        await controller.openService(svc("slack-work"));
        bridge.calls.length = 0;
        const edited = onDisk((c) => {
            c.services = c.services.filter((s) => s.id !== "gmail-work");
            c.services[0].name = "Team chat";
            c.activeServiceId = "outlook-work";
        });
        bridge.emit("config-file-changed", { config: edited, error: "" });
        await settle();

        expect(controller.state.config.services.map((s) => s.name)).toEqual(edited.services.map((s) => s.name));
        expect(svc("slack-work").name).toBe("Team chat");
        expect(controller.state.config.activeServiceId).toBe("slack-work");
        expect(lifecycle("slack-work")).toBe("active");
        expect(bridge.idsOf("hibernate_service")).toEqual(["gmail-work"]);
        expect(lifecycle("gmail-work")).toBe("cold");
        // The page does not write back the file it has just read.
        expect(bridge.commands()).not.toContain("save_config");
        expect(controller.state.fileConflict).toBeNull();
    });

    it("takes the file's front service when the page's is gone", async () => {
        await controller.openService(svc("slack-work"));
        bridge.calls.length = 0;
        const edited = onDisk((c) => {
            c.services = c.services.filter((s) => s.id !== "slack-work");
            c.activeWorkspaceId = "personal";
            c.activeServiceId = "telegram-personal";
        });
        bridge.emit("config-file-changed", { config: edited, error: "" });
        await settle();
        expect(controller.state.config.activeServiceId).toBe("telegram-personal");
        expect(controller.state.config.activeWorkspaceId).toBe("personal");
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
    });

    it("reports a file it cannot load and saves nothing until the user keeps the hub's version", async () => {
        bridge.emit("config-file-changed", { config: null, error: BROKEN });
        expect(controller.state.fileConflict).toBe(BROKEN);

        controller.setUnreadCount("gmail-work", "4");
        await settle();
        expect(svc("gmail-work").unreadCount).toBe(4); // kept on the page
        expect(bridge.commands()).not.toContain("save_config");
        expect(controller.state.fileConflict).toBe(BROKEN);

        await controller.keepHubVersion();
        expect(controller.state.fileConflict).toBeNull();
        const saves = bridge.callsOf("save_config");
        expect(saves).toHaveLength(1);
        expect(saves[0].args.config).toEqual(controller.state.config);

        // Saving goes on as before.
        controller.setUnreadCount("gmail-work", "5");
        await settle();
        expect(bridge.callsOf("save_config")).toHaveLength(2);
    });

    it("loads the file once it is valid again and then saves as before", async () => {
        const mended = onDisk((c) => (c.services[1].name = "Mended by hand"));
        bridge.emit("config-file-changed", { config: null, error: BROKEN });
        controller.setUnreadCount("gmail-work", "4");
        bridge.emit("config-file-changed", { config: mended, error: "" });
        await settle();
        expect(controller.state.fileConflict).toBeNull();
        expect(svc("slack-work").name).toBe("Mended by hand");
        expect(svc("gmail-work").unreadCount).toBe(0); // the file's version wins
        expect(bridge.commands()).not.toContain("save_config");

        controller.setUnreadCount("gmail-work", "6");
        await settle();
        expect(bridge.callsOf("save_config")).toHaveLength(1);
    });

    it.each([
        ["no object", "broken"],
        ["null", null],
        ["neither a configuration nor a message", { config: null, error: "" }],
        ["a message that is no text", { config: null, error: 7 }],
        ["a configuration without lists", { config: { version: 1 }, error: "" }],
        ["a configuration that is a list", { config: [], error: "" }],
    ])("ignores a payload with %s", (_, payload) => {
        const before = controller.state;
        bridge.emit("config-file-changed", payload);
        expect(controller.state).toBe(before);
    });

    it("stops listening when the page is torn down", () => {
        expect(bridge.subscriberCount("config-file-changed")).toBe(1);
        controller.dispose();
        expect(bridge.subscriberCount("config-file-changed")).toBe(0);
    });
});
