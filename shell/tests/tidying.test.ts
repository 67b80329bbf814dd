import { beforeEach, describe, expect, it, vi } from "vitest";
import { CATALOGUE, catalogueMatches } from "../src/catalogue";
import { credentialsMessage } from "../src/editing";
import { servicesOf } from "../src/selectors";
import { lastServiceMessage, lastWorkspaceMessage } from "../src/store/configuration";
import { unsavedNotice } from "../src/store/persistence";
import type { AppConfig, WorkspaceRemoval } from "../src/types";
import { profileWith } from "./support/fakeBridge";
import { bridge, controller, makeShell, startShell as started, svc, useFakeClock } from "./support/shell";

// Tidying what the user keeps: removing, editing, reordering and moving services; renaming,
// reordering and removing workspaces; the catalogue; import and export.

// Removals through the page's own steps: the question, then yes. Each answers whether the
// removal went through.
async function removeService(id: string): Promise<boolean> {
    controller.askRemoveService(id);
    return await controller.confirm();
}

async function removeWorkspace(id: string, how: WorkspaceRemoval): Promise<boolean> {
    controller.askRemoveWorkspace(id);
    return await controller.confirm(how);
}

// The ids of a workspace in list order, with their sortOrder.
function order(workspaceId: string): [string, number][] {
    return servicesOf(controller.state.config, workspaceId).map((s) => [s.id, s.sortOrder]);
}

function lastSaved(): AppConfig {
    const saves = bridge.callsOf("save_config");
    if (saves.length === 0) throw new Error("nothing was saved");
    return saves[saves.length - 1].args.config;
}

useFakeClock();

describe("removing a service", () => {
    beforeEach(async () => started());

    it("asks first, naming the service; cancelling changes nothing", async () => {
        controller.askRemoveService("slack-work");
        expect(controller.state.confirmation).toEqual({ kind: "remove-service", id: "slack-work", name: "Slack" });
        controller.cancelConfirmation();
        expect(controller.state.confirmation).toBeNull();
        expect(bridge.calls).toEqual([]);
    });

    it("deletes the data first, then saves the configuration without it, its workspace renumbered", async () => {
        controller.askRemoveService("gmail-work");
        await controller.confirm();
        // Removing the active service opens the next one of its workspace, which saves.
        expect(bridge.commands()).toEqual(["remove_service_data", "show_service", "save_config"]);
        expect(bridge.idsOf("remove_service_data")).toEqual(["gmail-work"]);
        expect(lastSaved().services.map((s) => s.id)).not.toContain("gmail-work");
        expect(order("work")).toEqual([
            ["slack-work", 0],
            ["outlook-work", 1],
        ]);
        expect(controller.state.config.activeServiceId).toBe("slack-work");
        expect(controller.state.lifecycles.get("slack-work")?.lifecycle).toBe("active");
    });

    it("the last of its workspace leaves no service open; one that is not active opens nothing", async () => {
        await controller.openService(svc("outlook-work"));
        bridge.calls.length = 0;
        await removeService("gmail-work");
        expect(bridge.commands()).toEqual(["remove_service_data", "save_config"]);
        expect(controller.state.config.activeServiceId).toBe("outlook-work");

        await removeService("slack-work");
        await removeService("outlook-work");
        expect(servicesOf(controller.state.config, "work")).toEqual([]);
        expect(controller.state.config.activeServiceId).toBe("");
        expect(bridge.idsOf("show_service")).toEqual([]);
    });

    it("a deletion the host refuses is shown and leaves the configuration as it was", async () => {
        const before = controller.state.config;
        bridge.fail("remove_service_data", "failed to delete service data directory: Permission denied");
        expect(await removeService("slack-work")).toBe(false);
        expect(controller.state.errorText).toBe("failed to delete service data directory: Permission denied");
        expect(controller.state.config).toBe(before);
        expect(bridge.commands()).toEqual(["remove_service_data"]);
    });

    it("the last service of all is never removed, nor any after a failed start-up", async () => {
        await started(profileWith((c) => (c.services = c.services.slice(0, 1))));
        controller.askRemoveService("gmail-work");
        expect(controller.state.confirmation).toBeNull();
        expect(controller.state.errorText).toBe(lastServiceMessage());

        makeShell();
        bridge.fail("load_config", "failed to parse config: EOF");
        await controller.start();
        bridge.calls.length = 0;
        // The page shows the built-in profile, whose ids may name services the user still has.
        expect(await removeService("slack-work")).toBe(false);
        expect(controller.state.errorText).toBe(unsavedNotice("failed to parse config: EOF"));
        expect(bridge.calls).toEqual([]);
    });
});

describe("editing a service", () => {
    beforeEach(async () => started());

    it("a refused address shows why and keeps the old one", async () => {
        await controller.setServiceUrl("slack-work", "ftp://files.example");
        expect(controller.state.errorText).toBe("Service URL must use http or https");
        await controller.setServiceUrl("slack-work", "not an address");
        expect(controller.state.errorText).not.toBe("");
        await controller.setServiceUrl("slack-work", "https://me:s3cret@chat.example/");
        expect(controller.state.errorText).toBe(credentialsMessage());
        expect(svc("slack-work").url).toBe("https://app.slack.com/client");
        expect(bridge.commands()).toEqual([]);
    });

    it("a new address is stored in its parsed form; a live service loads it", async () => {
        await controller.openService(svc("slack-work"));
        bridge.calls.length = 0;
        await controller.setServiceUrl("slack-work", "https://chat.example");
        expect(svc("slack-work").url).toBe("https://chat.example/");
        expect(bridge.commands()).toEqual(["save_config", "set_app_badge", "hibernate_service", "show_service", "save_config"]);
        expect(bridge.callsOf("show_service")[0].args.launch.url).toBe("https://chat.example/");
    });

    it("a warm service is hibernated so that its next open loads the new address; a cold one is left", async () => {
        await controller.openService(svc("slack-work"));
        await controller.openService(svc("outlook-work"));
        bridge.calls.length = 0;
        await controller.setServiceUrl("slack-work", "https://chat.example/");
        await controller.setServiceUrl("whatsapp-personal", "https://wa.example/");
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        expect(bridge.idsOf("show_service")).toEqual([]);
    });

    it("name, icon text and colour are stored as typed", async () => {
        controller.setServiceName("slack-work", "Team chat");
        controller.setIconText("slack-work", "TC");
        controller.setServiceColor("slack-work", "rebeccapurple");
        expect(lastSaved().services.find((s) => s.id === "slack-work")).toMatchObject({
            name: "Team chat",
            iconText: "TC",
            color: "rebeccapurple",
        });
    });
});

describe("reordering and moving services", () => {
    beforeEach(async () => started());

    it("moves by one place, stops at the ends and rewrites sortOrder 0, 1, 2", async () => {
        controller.moveServiceBy("outlook-work", -1);
        expect(order("work")).toEqual([
            ["gmail-work", 0],
            ["outlook-work", 1],
            ["slack-work", 2],
        ]);
        expect(lastSaved().services.find((s) => s.id === "outlook-work")?.sortOrder).toBe(1);
        bridge.calls.length = 0;
        controller.moveServiceBy("gmail-work", -1);
        expect(bridge.calls).toEqual([]);
    });

    it("a drop places the service before another, or last; equal or gapped orders come out 0, 1, 2", async () => {
        await started(
            profileWith((c) => {
                for (const s of c.services) if (s.workspaceId === "work") s.sortOrder = 7;
            }),
        );
        // Equal orders list by name: Gmail Work, Outlook, Slack.
        controller.placeService("slack-work", "gmail-work");
        expect(order("work").map(([id]) => id)).toEqual(["slack-work", "gmail-work", "outlook-work"]);
        controller.placeService("slack-work", undefined);
        expect(order("work")).toEqual([
            ["gmail-work", 0],
            ["outlook-work", 1],
            ["slack-work", 2],
        ]);
    });

    it("moving to another workspace puts it last there and closes the gap it left", async () => {
        controller.moveServiceToWorkspace("gmail-work", "personal");
        expect(order("work")).toEqual([
            ["slack-work", 0],
            ["outlook-work", 1],
        ]);
        expect(order("personal").at(-1)).toEqual(["gmail-work", 3]);
        expect(lastSaved().services.find((s) => s.id === "gmail-work")?.workspaceId).toBe("personal");
    });
});

describe("workspaces", () => {
    beforeEach(async () => started());

    it("renames and reorders, saving each", async () => {
        controller.renameWorkspace("work", "Office");
        controller.placeWorkspace("personal", "work");
        expect(lastSaved().workspaces.map((w) => [w.id, w.name])).toEqual([
            ["personal", "Personal"],
            ["work", "Office"],
        ]);
    });

    it("an empty workspace goes at once; the last one never", async () => {
        controller.addWorkspace("Spare");
        bridge.calls.length = 0;
        controller.askRemoveWorkspace("spare");
        await vi.waitFor(() => expect(bridge.commands()).toEqual(["save_config"]));
        expect(controller.state.confirmation).toBeNull();
        expect(controller.state.config.workspaces.map((w) => w.id)).toEqual(["work", "personal"]);
        // The removed workspace was the active one: its neighbour takes over.
        expect(controller.state.config.activeWorkspaceId).toBe("personal");

        await started(profileWith((c) => (c.workspaces = c.workspaces.slice(0, 1))));
        controller.askRemoveWorkspace("work");
        expect(controller.state.errorText).toBe(lastWorkspaceMessage());
        expect(await removeWorkspace("work", { removeServices: true })).toBe(false);
    });

    it("one with services asks, then moves them into the chosen workspace", async () => {
        controller.askRemoveWorkspace("personal");
        expect(controller.state.confirmation).toEqual({
            kind: "remove-workspace",
            id: "personal",
            name: "Personal",
            serviceCount: 3,
        });
        await controller.confirm({ moveTo: "work" });
        expect(bridge.commands()).toEqual(["save_config"]);
        expect(order("work").map(([id, n]) => `${id}:${n}`)).toEqual([
            "gmail-work:0",
            "slack-work:1",
            "outlook-work:2",
            "whatsapp-personal:3",
            "telegram-personal:4",
            "discord-personal:5",
        ]);
        expect(lastSaved().workspaces.map((w) => w.id)).toEqual(["work"]);
    });

    it("or removes them with their data; a failed deletion keeps the rest and the workspace", async () => {
        let calls = 0;
        bridge.handlers.remove_service_data = () => {
            if (++calls === 2) throw new Error("failed to delete service data directory: busy");
            return null;
        };
        await removeWorkspace("personal", { removeServices: true });
        expect(bridge.idsOf("remove_service_data")).toEqual(["whatsapp-personal", "telegram-personal"]);
        expect(controller.state.errorText).toBe("failed to delete service data directory: busy");
        const saved = lastSaved();
        expect(saved.workspaces.map((w) => w.id)).toEqual(["work", "personal"]);
        expect(saved.services.map((s) => s.id)).toEqual([
            "gmail-work",
            "slack-work",
            "outlook-work",
            "telegram-personal",
            "discord-personal",
        ]);

        bridge.handlers.remove_service_data = () => null;
        expect(await removeWorkspace("personal", { removeServices: true })).toBe(true);
        expect(lastSaved().workspaces.map((w) => w.id)).toEqual(["work"]);
        expect(lastSaved().services.map((s) => s.workspaceId)).toEqual(["work", "work", "work"]);
    });
});

describe("the catalogue", () => {
    it("holds at least twenty well-known apps, each https with a colour and two letters", () => {
        expect(CATALOGUE.length).toBeGreaterThanOrEqual(20);
        expect(new Set(CATALOGUE.map((e) => e.name)).size).toBe(CATALOGUE.length);
        for (const entry of CATALOGUE) {
            expect(new URL(entry.url).protocol).toBe("https:");
            expect(new URL(entry.url).href).toBe(entry.url);
            expect(entry.iconText).toMatch(/^[A-Z]{2}$/);
            expect(entry.color).toMatch(/^#[0-9a-f]{6}$/);
        }
    });

    it("filters by name as typed, those that begin with it first", () => {
        expect(catalogueMatches("")).toEqual([]);
        expect(catalogueMatches("  ")).toEqual([]);
        expect(catalogueMatches("OUT").map((e) => e.name)).toEqual(["Outlook", "Outlook Calendar"]);
        expect(catalogueMatches("cal").map((e) => e.name)).toEqual(["Google Calendar", "Outlook Calendar"]);
        expect(catalogueMatches("e", 3)).toHaveLength(3);
    });

    it("a pick gives the new service the entry's address, colour and icon text, selected but not opened", async () => {
        await started();
        const trello = CATALOGUE.find((e) => e.name === "Trello")!;
        const added = controller.addService(trello.name, trello.url, trello);
        await added.done;
        expect(svc("trello")).toMatchObject({ url: trello.url, color: trello.color, iconText: trello.iconText });
        expect(controller.state.config.activeServiceId).toBe("trello");
        expect(bridge.commands()).toEqual(["park_service", "save_config"]);
    });

    it("an address changed after the pick is an ordinary add", async () => {
        await started();
        const trello = CATALOGUE.find((e) => e.name === "Trello")!;
        await controller.addService("Trello", "https://boards.example", trello).done;
        expect(svc("trello")).toMatchObject({ url: "https://boards.example/", iconText: "TR", color: "#2f6fed" });
        expect(bridge.idsOf("show_service")).toEqual(["trello"]);
    });
});

describe("import and export", () => {
    beforeEach(async () => started());

    it("export sends the configuration; a refusal shows in the banner", async () => {
        bridge.handlers.export_config = () => "/home/user/backup.json";
        expect(await controller.exportConfig()).toBe("/home/user/backup.json");
        expect(bridge.callsOf("export_config")[0].args.config).toEqual(controller.state.config);
        bridge.fail("export_config", "failed to write config: Permission denied");
        expect(await controller.exportConfig()).toBeNull();
        expect(controller.state.errorText).toBe("failed to write config: Permission denied");
    });

    it("a cancelled chooser or a bad file changes nothing", async () => {
        const before = controller.state.config;
        await controller.importConfig();
        expect(controller.state.confirmation).toBeNull();
        bridge.fail("import_config", "failed to parse config: expected value at line 4 column 7");
        await controller.importConfig();
        expect(controller.state.errorText).toBe("failed to parse config: expected value at line 4 column 7");
        expect(controller.state.confirmation).toBeNull();
        expect(controller.state.config).toBe(before);
        expect(bridge.commands()).toEqual(["import_config", "import_config"]);
    });

    it("a good file replaces the configuration once confirmed, hibernating live services that are gone", async () => {
        await controller.openService(svc("slack-work"));
        await controller.openService(svc("gmail-work"));
        const imported = profileWith((c) => {
            c.services = c.services.filter((s) => s.id !== "slack-work" && s.id !== "outlook-work");
            c.services.push({ ...c.services[0], id: "new-mail", name: "New mail" });
        });
        bridge.handlers.import_config = () => structuredClone(imported);
        bridge.calls.length = 0;

        await controller.importConfig();
        expect(controller.state.confirmation).toEqual({ kind: "import", config: imported });
        expect(bridge.commands()).toEqual(["import_config"]);
        await controller.confirm();
        // Only the gone service that had a webview is hibernated; the cold one needs nothing.
        expect(bridge.idsOf("hibernate_service")).toEqual(["slack-work"]);
        expect(controller.state.config).toEqual(imported);
        expect(lastSaved()).toEqual(imported);
        expect(controller.state.lifecycles.get("new-mail")?.lifecycle).toBe("cold");
        expect(bridge.idsOf("remove_service_data")).toEqual([]);
    });
});
