import { cleanup, fireEvent, render } from "@testing-library/preact";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OPEN_DRAW_DELAY_MS } from "../src/store/store";
import type { Lifecycle } from "../src/types";
import { App } from "../src/view/App";
import { framesLater, profileWith, settle } from "./support/fakeBridge";
import { bridge, controller, makeShell, press, stopShell, store } from "./support/shell";
import { mountShell as mount } from "./support/view";

function $(selector: string): HTMLElement {
    const element = document.querySelector<HTMLElement>(selector);
    if (!element) throw new Error(`nothing matches ${selector}`);
    return element;
}

function $$(selector: string): HTMLElement[] {
    return [...document.querySelectorAll<HTMLElement>(selector)];
}

function texts(selector: string): string[] {
    return $$(selector).map((e) => e.textContent ?? "");
}

function serviceButtons(): HTMLElement[] {
    return $$(".service-list > button");
}

function input(label: string): HTMLInputElement {
    const found = $$("label").find((l) => l.textContent?.trim() === label);
    const byLabel = found?.querySelector("input");
    const byAria = document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`);
    const result = (byLabel ?? byAria) as HTMLInputElement | null;
    if (!result) throw new Error(`no input labelled ${label}`);
    return result;
}

function definitionList(section: string): [string, string][] {
    const heading = $$(".inspector h3").find((h) => h.textContent === section);
    const dl = heading?.parentElement?.querySelector("dl");
    if (!dl) throw new Error(`no list in ${section}`);
    const terms = [...dl.querySelectorAll("dt")].map((d) => d.textContent ?? "");
    const values = [...dl.querySelectorAll("dd")].map((d) => d.textContent ?? "");
    return terms.map((t, i) => [t, values[i]]);
}

afterEach(() => {
    cleanup();
    stopShell();
});

describe("the element tree", () => {
    it("draws a loaded profile", async () => {
        const container = await mount(profileWith((c) => (c.services[1].unreadCount = 4)));

        const shell = container.firstElementChild as HTMLElement;
        expect(shell.tagName).toBe("MAIN");
        expect(shell.className).toBe("app-shell");
        expect([...shell.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}`)).toEqual([
            "aside.sidebar",
            "section.main-pane",
        ]);
        expect([...$(".sidebar").children].map((e) => `${e.tagName.toLowerCase()}.${e.className}`)).toEqual([
            "div.brand-row",
            "div.workspace-tabs",
            "div.service-list",
            "form.compact-form",
            "form.workspace-form",
        ]);

        expect($(".brand-mark").textContent).toBe("CV");
        expect($(".brand-row h1").textContent).toBe("Corvane");
        expect($(".brand-row p").textContent).toBe("0 warm / 6 cold");

        const tabs = $$(".workspace-tabs > button");
        expect(tabs.map((t) => t.textContent)).toEqual(["Work", "Personal"]);
        expect(tabs.map((t) => t.className)).toEqual(["active", ""]);
        expect(tabs.map((t) => t.style.getPropertyValue("--workspace-color"))).toEqual(["#2f6fed", "#168b64"]);

        expect($(".service-list").getAttribute("aria-label")).toBe("Services");
        const buttons = serviceButtons();
        expect(buttons.map((b) => b.className)).toEqual(["active cold", "cold", "cold"]);
        expect(buttons.map((b) => [...b.children].map((c) => c.className))).toEqual([
            ["service-initials", "service-copy"],
            ["service-initials", "service-copy", "badge"],
            ["service-initials", "service-copy"],
        ]);
        expect(texts(".service-list .service-initials")).toEqual(["GM", "SL", "OL"]);
        expect($$(".service-list .service-initials").map((e) => e.style.getPropertyValue("--service-color"))).toEqual([
            "#d93025",
            "#4a154b",
            "#0078d4",
        ]);
        expect(texts(".service-copy strong")).toEqual(["Gmail Work", "Slack", "Outlook"]);
        expect(texts(".service-copy small")).toEqual(["1 · Cold", "2 · Cold", "3 · Cold"]);
        expect(texts(".service-list .badge")).toEqual(["4"]);

        expect(input("Service name").placeholder).toBe("Name");
        expect(input("Service URL").placeholder).toMatch(/^https:\/\//);
        expect(input("Workspace name").placeholder).toBe("Workspace");
        expect(texts(".compact-form button")).toEqual(["Add"]);
        expect($(".compact-form button").getAttribute("type")).toBe("submit");
        expect(texts(".workspace-form button")).toEqual(["New"]);
        expect($(".workspace-form button").getAttribute("type")).toBe("submit");

        expect($(".toolbar h2").textContent).toBe("Gmail Work");
        expect($(".toolbar p").textContent).toBe("https://mail.google.com");
        expect(texts(".toolbar-actions button")).toEqual([
            "Open",
            "Hibernate",
            "Duplicate",
            "Notify",
            "Cold All",
            "Tray",
            "Do Not Disturb",
            "Inspector",
        ]);

        expect([...$(".work-area").children].map((e) => `${e.tagName.toLowerCase()}.${e.className}`)).toEqual([
            "div.viewport-column",
            "aside.inspector",
        ]);
        // The find bar, when open, takes its room above the viewport inside the column.
        expect([...$(".viewport-column").children].map((e) => e.className)).toEqual(["viewport"]);
        expect(texts(".inspector h3")).toEqual(["Service", "Permissions", "Resources", "Desktop", "Appearance", "Configuration", "Security"]);
        expect(input("Unread")).toMatchObject({ type: "number", min: "0", max: "999", value: "0" });
        expect(input("Idle seconds")).toMatchObject({ type: "number", min: "5", max: "3600", value: "20" });
        expect(input("Global idle")).toMatchObject({ type: "number", min: "5", max: "3600", value: "20" });
        expect(input("Warm limit")).toMatchObject({ type: "number", min: "0", max: "3", value: "1" });
        expect($$(".check-row").map((l) => [l.textContent, l.querySelector("input")?.checked])).toEqual([
            [" Keep warm", false],
            [" Listen in the background", true],
            [" Mute notifications", false],
            [" Cold workspace switch", true],
            [" Keep services that notify running", true],
            [" Start Corvane when I log in", false],
        ]);
        expect(definitionList("Service")).toEqual([
            ["Runtime", "Cold"],
            ["Storage", "Not opened"],
        ]);
        expect(definitionList("Security")).toEqual([
            ["Sessions", "one persistent WebView data directory per service instance"],
            ["Sync", "Off"],
            ["Cloud data", "Metadata only"],
            ["Config", "/home/user/.config/app.corvane.Corvane/workspaces.json"],
        ]);
        expect(document.querySelector(".error-banner")).toBeNull();
    });

    it("draws an empty workspace with no active service", async () => {
        await mount(
            profileWith((c) => {
                c.workspaces.push({ id: "empty", name: "Empty", color: "#7357d8" });
                c.activeWorkspaceId = "empty";
                c.activeServiceId = "nothing-here";
            }),
        );
        expect(serviceButtons()).toEqual([]);
        expect($(".viewport").innerHTML).toBe('<div class="empty-state">No service in this workspace</div>');
        expect($(".toolbar h2").textContent).toBe("Empty");
        expect($(".toolbar p").textContent).toBe("No service selected");
        expect(texts(".toolbar-actions button")).toEqual(["Cold All", "Tray", "Do Not Disturb", "Inspector"]);
        expect(texts(".inspector h3")).toEqual(["Resources", "Desktop", "Appearance", "Configuration", "Security"]);
        expect(texts(".workspace-tabs > button")).toEqual(["Work", "Personal", "Empty"]);
    });

    it("says what cloud sync would do and leaves out Config without storage", async () => {
        const config = profileWith((c) => {
            c.settings.cloudSync.enabled = true;
            c.settings.cloudSync.syncWorkspaceMetadataOnly = false;
        });
        makeShell(config, { observer: false });
        bridge.answerUntyped("storage_locations", () => null);
        render(<App controller={controller} />);
        await controller.start();
        await settle();
        expect(definitionList("Security").slice(1)).toEqual([
            ["Sync", "On"],
            ["Cloud data", "Blocked"],
        ]);
    });

    it.each([
        [0, null],
        [-1, null],
        [1, "1"],
        [1500, "1500"],
    ])("an unread count of %d shows the badge %s", async (count, badge) => {
        await mount(profileWith((c) => (c.services[0].unreadCount = count)));
        expect(serviceButtons()[0].querySelector(".badge")?.textContent ?? null).toBe(badge);
    });

    it("shows the banner while there is error text", async () => {
        await mount();
        bridge!.fail("save_config", "failed to save config: disk full");
        fireEvent.click(input("Keep warm"));
        await settle();
        expect($(".main-pane > .error-banner").textContent).toBe("failed to save config: disk full");
        // An open starts by emptying the banner.
        bridge!.handlers.save_config = () => null;
        fireEvent.click($$(".toolbar-actions button").find((b) => b.textContent === "Open")!);
        await settle();
        expect(document.querySelector(".error-banner")).toBeNull();
    });
});

describe("a hostile configuration", () => {
    afterEach(() => vi.unstubAllGlobals());

    // Every field that reaches a style or an attribute, as a hand edit or an imported file might
    // hold it: the page draws it as text and attribute values, and uses a colour only when the
    // engine reads it as one.
    it("draws its texts as text and uses no colour that is not one", async () => {
        vi.stubGlobal("CSS", { supports: (property: string, value: string) => property === "color" && value !== "nope" });
        const reach = "url(http://127.0.0.1:9/fetched)";
        await mount(
            profileWith((c) => {
                c.workspaces[0].color = reach;
                c.workspaces[1].color = "var(--x, url(http://127.0.0.1:9/fetched))";
                const [first, second, third] = c.services;
                first.color = `red; background: ${reach}`;
                first.name = '<img src="x" onerror="alert(1)">';
                first.iconText = "<b>";
                second.color = "nope";
                second.id = 'we"ird';
                third.url = "javascript:alert(1)";
                c.activeServiceId = first.id;
            }),
        );
        const tabs = $$(".workspace-tabs > button");
        expect(tabs.map((t) => t.style.getPropertyValue("--workspace-color"))).toEqual(["#2f6fed", "#2f6fed"]);
        const tiles = $$(".service-initials");
        expect(tiles.map((e) => e.style.getPropertyValue("--service-color"))).not.toContain(expect.stringContaining("url"));
        expect($$(".service-list .service-initials").map((e) => e.style.getPropertyValue("--service-color"))).toEqual([
            "",
            "",
            "#0078d4",
        ]);
        expect(document.querySelectorAll("img, b, a[href^='javascript']")).toHaveLength(0);
        expect(texts(".service-copy strong")[0]).toBe('<img src="x" onerror="alert(1)">');
        expect(texts(".service-list .service-initials")[0]).toBe("<b>");
        expect(serviceButtons()[1].getAttribute("data-service-id")).toBe('we"ird');
        expect($(".toolbar h2").textContent).toBe('<img src="x" onerror="alert(1)">');
    });
});

describe("the viewport contents", () => {
    it("shows the loading text until start-up ends", async () => {
        makeShell(undefined, { observer: false });
        const held = bridge.hold("load_config");
        render(<App controller={controller} />);
        await settle();
        expect($(".viewport").innerHTML).toBe('<div class="empty-state">Loading local profile</div>');
        held[0].release();
        await controller.start();
        await settle();
        expect($(".viewport .launch-panel")).toBeTruthy();
    });

    it("draws the loaded configuration once, after the host has answered up to the badge", async () => {
        makeShell(undefined, { observer: false });
        const seen: string[] = [];
        const observer = new MutationObserver(() => seen.push(bridge!.commands().join(",")));
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        render(<App controller={controller} />);
        // The first draw, the loading state, is made as the page is rendered.
        observer.takeRecords();
        await controller.start();
        await settle();
        observer.disconnect();
        // The scheme is asked first, beside start-up; it changes nothing in a light page.
        expect(bridge.commands().slice(0, 5)).toEqual(["color_scheme", "load_config", "storage_locations", "live_services", "set_app_badge"]);
        expect(seen.length).toBeGreaterThan(0);
        for (const commands of seen)
            expect(commands.startsWith("color_scheme,load_config,storage_locations,live_services,set_app_badge")).toBe(true);
        expect(serviceButtons().length).toBe(controller.state.config.services.filter((s) => s.workspaceId === "work").length);
    });

    it("started before its view, the page loads first and opens the service on start in the drawn viewport", async () => {
        makeShell(profileWith((c) => (c.settings.launchServicesOnStart = true)), { observer: false, viewToCome: true });
        const starting = controller.start();
        await controller.whenLoaded();
        await settle();
        expect(bridge.commands()).toEqual(["color_scheme", "load_config", "storage_locations", "live_services", "set_app_badge"]);
        // Nothing is opened before there is a viewport to lay the service in.
        render(<App controller={controller} />);
        await starting;
        await settle();
        const shows = bridge.callsOf("show_service");
        expect(shows.map((c) => c.args.launch.id)).toEqual(["gmail-work"]);
        // jsdom lays nothing out: a bounds of zeros is the drawn element's, not the default place.
        expect(shows[0].args.launch.bounds).toEqual({ x: 0, y: 0, width: 0, height: 0 });
        expect(serviceButtons()[0].className).toContain("active");
    });

    it.each<[Lifecycle, string]>([
        ["cold", "Cold"],
        ["warm", "Warm"],
    ])("a %s active service shows a launch panel that opens it", async (state, label) => {
        await mount();
        store.setLifecycle("gmail-work", state);
        await settle();
        const panel = $(".viewport > button.launch-panel");
        expect([...panel.children].map((c) => [c.tagName.toLowerCase(), c.className, c.textContent])).toEqual([
            ["span", "service-initials large", "GM"],
            ["strong", "", "Gmail Work"],
            ["small", "", label],
        ]);
        expect((panel.firstElementChild as HTMLElement).style.getPropertyValue("--service-color")).toBe("#d93025");
        bridge!.calls.length = 0;
        fireEvent.click(panel);
        await settle();
        expect(bridge!.idsOf("show_service")).toEqual(["gmail-work"]);
    });

    it("a starting service shows its name once the host takes longer than a moment", async () => {
        await mount();
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        try {
            const launchPanel = $(".viewport").innerHTML;
            const held = bridge!.hold("show_service");
            fireEvent.click($(".launch-panel"));
            await settle();
            expect(bridge!.idsOf("show_service")).toEqual(["gmail-work"]);
            expect($(".viewport").innerHTML).toBe(launchPanel);
            vi.advanceTimersByTime(OPEN_DRAW_DELAY_MS);
            await settle();
            expect($(".viewport").innerHTML).toBe('<div class="empty-state">Starting Gmail Work</div>');
            held[0].release();
            await settle();
            expect($(".viewport").innerHTML).toBe("");
        } finally {
            vi.useRealTimers();
        }
    });

    it("a switch the host answers at once reaches the document once, after both answers", async () => {
        await mount();
        fireEvent.click(serviceButtons()[0]);
        await settle();
        const seen: string[] = [];
        const observer = new MutationObserver(() => seen.push(`${bridge!.commands().join(",")}|${document.body.textContent}`));
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        bridge!.calls.length = 0;
        fireEvent.click(serviceButtons()[1]);
        await settle();
        observer.disconnect();
        expect(bridge!.commands()).toEqual(["park_service", "show_service", "save_config"]);
        expect(seen.length).toBeGreaterThan(0);
        // Nothing changed in the document before the host had answered both commands, and
        // "Starting" never showed.
        for (const change of seen) {
            expect(change.startsWith("park_service,show_service")).toBe(true);
            expect(change).not.toContain("Starting");
        }
        expect(serviceButtons()[1].className).toContain("active");
    });

    it.each<Lifecycle>(["active", "hibernating", "error"])("with the host, a %s service leaves the viewport empty", async (state) => {
        await mount();
        store.setLifecycle("gmail-work", state);
        await settle();
        expect($(".viewport").childElementCount).toBe(0);
    });

    it("in browser preview, an open service shows in an inline frame", async () => {
        await mount(undefined, { bridge: null });
        fireEvent.click(serviceButtons()[1]);
        await settle();
        const frame = $(".viewport > iframe") as HTMLIFrameElement;
        expect(frame.title).toBe("Slack");
        expect(frame.getAttribute("src")).toBe("https://app.slack.com/client");
        expect(definitionList("Service")).toEqual([
            ["Runtime", "Active"],
            ["Storage", "browser preview mode"],
        ]);
        expect(definitionList("Security").map(([t]) => t)).toEqual(["Sessions", "Sync", "Cloud data"]);
    });
});

describe("state drawn in the list and the inspector", () => {
    it("marks the active, warm and cold services and counts them", async () => {
        await mount(profileWith((c) => (c.settings.resource.warmServiceLimit = 3)));
        fireEvent.click(serviceButtons()[0]);
        await settle();
        fireEvent.click(serviceButtons()[1]);
        await settle();
        expect(serviceButtons().map((b) => b.className)).toEqual(["warm", "active", "cold"]);
        expect(texts(".service-copy small")).toEqual(["1 · Warm", "2 · Active", "3 · Cold"]);
        expect($(".brand-row p").textContent).toBe("1 warm / 4 cold");
        expect(definitionList("Service")).toEqual([
            ["Runtime", "Active"],
            ["Storage", "/home/user/.local/share/app.corvane.Corvane/webviews/slack-work"],
        ]);
        store.setLifecycle("slack-work", "hibernating");
        await settle();
        expect(texts(".service-copy small")[1]).toBe("2 · Cooling");
        expect($(".brand-row p").textContent).toBe("1 warm / 5 cold");
    });

    it("lists by sortOrder, ties by name", async () => {
        await mount(
            profileWith((c) => {
                c.services[0].sortOrder = 5;
                c.services[1].sortOrder = 1;
                c.services[2].sortOrder = 1;
                c.services[2].name = "Inbox";
            }),
        );
        expect(texts(".service-copy strong")).toEqual(["Inbox", "Slack", "Gmail Work"]);
    });

    it.each([
        { label: "Unread", typed: ["", "3", "2.5", "1200"], shown: ["0", "3", "2.5", "1200"] },
        { label: "Idle seconds", typed: ["", "45", "-3"], shown: ["0", "45", "-3"] },
        { label: "Global idle", typed: ["", "90"], shown: ["0", "90"] },
        { label: "Warm limit", typed: ["", "2", "7"], shown: ["0", "2", "7"] },
    ])("the $label field shows the stored value after each input", async ({ label, typed, shown }) => {
        await mount();
        for (let i = 0; i < typed.length; i++) {
            bridge!.calls.length = 0;
            fireEvent.input(input(label), { target: { value: typed[i] } });
            await settle();
            expect(input(label).value).toBe(shown[i]);
            expect(bridge!.callsOf("save_config")).toHaveLength(1);
        }
    });

    it("the check boxes edit keep-warm and the cold switch", async () => {
        await mount();
        fireEvent.click(input("Keep warm"));
        fireEvent.click(input("Cold workspace switch"));
        await settle();
        expect(controller.state.config.services[0].hibernation.keepWarm).toBe(true);
        expect(controller.state.config.settings.resource.destroyOnWorkspaceSwitch).toBe(false);
        expect(input("Keep warm").checked).toBe(true);
        expect(input("Cold workspace switch").checked).toBe(false);
        expect(bridge!.callsOf("save_config")).toHaveLength(2);
    });

    it("a count from the service reaches the Unread field a frame after the list; an edit and another service at once", async () => {
        await mount(profileWith((c) => (c.services[1].unreadCount = 5)));
        const count = (row: number) => serviceButtons()[row].querySelector<HTMLElement>(".service-initials")?.dataset.count;
        bridge!.emit("service-title-changed", { id: "gmail-work", title: "(3) Inbox" });
        await settle();
        expect([count(0), $(".workspace-tabs > button").dataset.unread, input("Unread").value]).toEqual(["3", "8", "0"]);
        await framesLater();
        expect(input("Unread").value).toBe("3");

        fireEvent.input(input("Unread"), { target: { value: "4" } });
        await settle();
        expect([count(0), input("Unread").value]).toEqual(["4", "4"]);
        bridge!.emit("service-title-changed", { id: "gmail-work", title: "(6) Inbox" });
        await settle();
        fireEvent.click(serviceButtons()[1]);
        await settle();
        expect(input("Unread").value).toBe("5");
        await framesLater();
        expect(input("Unread").value).toBe("5");
    });

    it("the unread field reaches the badge with the new total", async () => {
        await mount();
        bridge!.calls.length = 0;
        fireEvent.input(input("Unread"), { target: { value: "3" } });
        await settle();
        expect(bridge!.callsOf("set_app_badge").map((c) => c.args)).toEqual([{ count: 3 }]);
        expect(texts(".service-list .badge")).toEqual(["3"]);
        fireEvent.input(input("Unread"), { target: { value: "0" } });
        await settle();
        expect(bridge!.callsOf("set_app_badge").map((c) => c.args)).toEqual([{ count: 3 }, { count: 0 }]);
        expect(texts(".service-list .badge")).toEqual([]);
    });
});

describe("service titles", () => {
    it("show as the tooltip of their service's entry, as text only", async () => {
        await mount();
        const title = `<img src="x" onerror="globalThis.ran = true"></button><b>Inbox</b> "3" \\ \u2028`;
        bridge!.emit("service-title-changed", { id: "slack-work", title });
        await settle();
        expect(serviceButtons().map((b) => b.getAttribute("title"))).toEqual([null, title, null]);
        expect(document.querySelector(".service-list img, .service-list b")).toBeNull();
        expect(texts(".service-copy strong")).toEqual(["Gmail Work", "Slack", "Outlook"]);
        expect((globalThis as { ran?: boolean }).ran).toBeUndefined();

        bridge!.emit("service-title-changed", { id: "slack-work", title: "Slack | general" });
        await settle();
        expect(serviceButtons()[1].getAttribute("title")).toBe("Slack | general");
    });

    it("of a service in another workspace appear when its list is drawn", async () => {
        await mount(profileWith((c) => (c.settings.resource.destroyOnWorkspaceSwitch = false)));
        bridge!.emit("service-title-changed", { id: "telegram-personal", title: "Telegram (4)" });
        await settle();
        fireEvent.click($$(".workspace-tabs > button")[1]);
        await settle();
        expect(serviceButtons().map((b) => b.getAttribute("title"))).toEqual([null, "Telegram (4)", null]);
    });
});

describe("the controls", () => {
    it("tabs switch, toolbar buttons act on the active service", async () => {
        await mount();
        fireEvent.click($$(".workspace-tabs > button")[1]);
        await settle();
        expect(bridge!.idsOf("show_service")).toEqual(["whatsapp-personal"]);
        expect(texts(".service-copy strong")).toEqual(["WhatsApp", "Telegram", "Discord"]);
        expect($$(".workspace-tabs > button").map((t) => t.className)).toEqual(["", "active"]);

        const button = (text: string) => $$(".toolbar-actions button").find((b) => b.textContent === text)!;
        bridge!.calls.length = 0;
        fireEvent.click(button("Hibernate"));
        fireEvent.click(button("Open"));
        fireEvent.click(button("Cold All"));
        fireEvent.click(button("Tray"));
        await settle();
        expect(bridge!.commands()).toEqual([
            "try_hibernate_service",
            "show_service",
            "hibernate_all_services",
            "hide_shell",
            "save_config",
        ]);

        fireEvent.click(button("Duplicate"));
        await settle();
        expect($(".toolbar h2").textContent).toBe("WhatsApp 2");
        expect(texts(".service-copy strong")).toEqual(["WhatsApp", "Telegram", "Discord", "WhatsApp 2"]);
    });

    it("the forms keep their inputs and add on submit", async () => {
        await mount();
        fireEvent.input(input("Service name"), { target: { value: "Calendar" } });
        fireEvent.input(input("Service URL"), { target: { value: "calendar.example.com" } });
        await settle();
        expect(input("Service name").value).toBe("Calendar");
        const submit = new Event("submit", { cancelable: true, bubbles: true });
        $(".compact-form").dispatchEvent(submit);
        await settle();
        expect(submit.defaultPrevented).toBe(true);
        // Not an absolute address: the parser's message, and the texts stay for correction.
        expect($(".error-banner").textContent).not.toBe("");
        expect(input("Service URL").value).toBe("calendar.example.com");

        fireEvent.input(input("Service URL"), { target: { value: "https://calendar.example.com" } });
        fireEvent.submit($(".compact-form"));
        await settle();
        expect(input("Service name").value).toBe("");
        expect(input("Service URL").value).toBe("");
        expect(texts(".service-copy strong")).toEqual(["Gmail Work", "Slack", "Outlook", "Calendar"]);
        expect(document.querySelector(".error-banner")).toBeNull();

        fireEvent.input(input("Workspace name"), { target: { value: "Side Project" } });
        fireEvent.submit($(".workspace-form"));
        await settle();
        expect(input("Workspace name").value).toBe("");
        expect(texts(".workspace-tabs > button")).toEqual(["Work", "Personal", "Side Project"]);
        expect(serviceButtons()).toEqual([]);
        // The previous workspace's service stays the active one.
        expect($(".toolbar h2").textContent).toBe("Calendar");
    });
});

describe("the style sheet", () => {
    // The rules that place the viewport: the host lays the service webview over it.
    it.each([
        ["", ".app-shell", "grid-template-columns", "280px minmax(0, 1fr)"],
        ["", ".app-shell", "min-width", "960px"],
        ["", ".app-shell", "min-height", "620px"],
        ["", ".main-pane", "grid-template-rows", "72px minmax(0, 1fr)"],
        ["", ".work-area", "grid-template-columns", "minmax(0, 1fr) 290px"],
        ["", ".error-banner", "right", "310px"],
        ["", ".inspector-hidden .work-area", "grid-template-columns", "minmax(0, 1fr)"],
        ["", ".inspector-hidden .error-banner", "right", "18px"],
        ["", "body", "overflow", "hidden"],
        ["", ".sidebar, .main-pane, .inspector", "contain", "size layout"],
        ["(max-width: 1050px)", ".app-shell", "grid-template-columns", "240px minmax(0, 1fr)"],
        ["(max-width: 1050px)", ".work-area", "grid-template-columns", "minmax(0, 1fr) 250px"],
        ["(max-width: 1050px)", ".toolbar-actions button", "min-height", "30px"],
        ["(max-width: 1050px)", ".inspector-hidden .work-area", "grid-template-columns", "minmax(0, 1fr)"],
    ])("%s %s { %s: %s }", (media, selector, property, value) => {
        const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../src/styles.css"), "utf8");
        const style = document.createElement("style");
        style.textContent = css;
        document.head.append(style);
        const rules = [...style.sheet!.cssRules];
        style.remove();
        const scope = media
            ? rules.filter((r): r is CSSMediaRule => r instanceof CSSMediaRule && r.conditionText === media).flatMap((r) => [...r.cssRules])
            : rules;
        const rule = scope.filter((r): r is CSSStyleRule => r instanceof CSSStyleRule && r.selectorText.replace(/\s+/g, " ") === selector).at(-1);
        expect(rule?.style.getPropertyValue(property).replace(/\s+/g, " ")).toBe(value);
    });
});

describe("the inspector put away", () => {
    const workArea = () => [...$(".work-area").children].map((e) => e.className);
    const toggle = () => $$(".toolbar button").find((b) => b.textContent === "Inspector")!;

    it("the toolbar's Inspector and F9 put it away and bring it back, remembered in the preferences", async () => {
        await mount();
        expect(workArea()).toEqual(["viewport-column", "inspector"]);
        expect(toggle().getAttribute("aria-pressed")).toBe("true");

        fireEvent.click(toggle());
        await settle();
        expect(workArea()).toEqual(["viewport-column"]);
        expect($(".main-pane").classList.contains("inspector-hidden")).toBe(true);
        expect(toggle().getAttribute("aria-pressed")).toBe("false");
        expect(bridge.preferences.inspectorHidden).toBe(true);

        expect(await press("F9")).toBe(true);
        expect(workArea()).toEqual(["viewport-column", "inspector"]);
        expect(bridge.preferences.inspectorHidden).toBe(false);
    });

    it("starts put away as saved, and comes back while a permission prompt waits in it", async () => {
        makeShell();
        bridge.preferences = { ...bridge.preferences, inspectorHidden: true };
        render(<App controller={controller} />);
        await controller.start();
        await settle();
        expect(workArea()).toEqual(["viewport-column"]);

        bridge.emit("permission-requested", { id: "gmail-work", requestId: 1, kind: "notifications" });
        await settle();
        expect(workArea()).toEqual(["viewport-column", "inspector"]);
        fireEvent.click($$(".permission-prompt button").find((b) => b.textContent === "Block")!);
        await settle();
        expect(workArea()).toEqual(["viewport-column"]);
    });
});

describe("the find bar and the user agent field", () => {
    async function mountWithRunningPage() {
        await mount();
        await controller.openService(controller.state.config.services[0]);
        await settle();
    }

    it("takes its room above the viewport, shows the count and closes on Escape", async () => {
        await mountWithRunningPage();
        await press("f", { ctrlKey: true });
        expect([...$(".viewport-column").children].map((e) => e.className)).toEqual(["find-bar", "viewport"]);
        const field = input("Find in page");
        expect(document.activeElement).toBe(field);

        fireEvent.input(field, { target: { value: "invoice" } });
        bridge!.emit("service-find-result", { id: "gmail-work", text: "invoice", matches: 1 });
        await settle();
        expect($(".find-count").textContent).toBe("1 match");
        bridge!.emit("service-find-result", { id: "gmail-work", text: "invoice", matches: 0 });
        await settle();
        expect($(".find-count").textContent).toBe("No matches");

        fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
        expect(bridge!.callsOf("find_in_service").at(-1)?.args).toEqual({
            id: "gmail-work",
            text: "invoice",
            backwards: true,
        });
        fireEvent.keyDown(field, { key: "Escape" });
        await settle();
        expect($$(".find-bar")).toEqual([]);
    });

    it("shows a count that comes from the page as text only", async () => {
        await mountWithRunningPage();
        await press("f", { ctrlKey: true });
        const hostile = "<img src=x onerror=alert(1)>";
        controller.findText(hostile);
        bridge!.emit("service-find-result", { id: "gmail-work", text: hostile, matches: 2 });
        await settle();
        expect($(".find-count").textContent).toBe("2 matches");
        expect(input("Find in page").value).toBe(hostile);
        expect($$(".find-bar img")).toEqual([]);
    });

    it("saves the user agent when the field is left, and shows a zoom other than 100%", async () => {
        await mountWithRunningPage();
        const field = input("User agent");
        fireEvent.change(field, { target: { value: "Agent/2" } });
        await settle();
        expect(bridge!.preferences.services.find((s) => s.id === "gmail-work")?.userAgent).toBe("Agent/2");
        expect(input("User agent").value).toBe("Agent/2");

        await press("=", { ctrlKey: true });
        await settle();
        expect(definitionList("Service")[0]).toEqual(["Zoom", "110%"]);
    });
});

describe("dead pages and downloads", () => {
    it("a crashed service's pane names it, says what happened and reloads it", async () => {
        await mount();
        await controller.openService(controller.state.config.services[0]);
        await settle();
        bridge?.endProcess("gmail-work", "crashed");
        await settle();
        expect($(".stopped-panel strong").textContent).toBe("Gmail Work");
        expect($(".stopped-panel p").textContent).toBe("The page of Gmail Work crashed");
        fireEvent.click($(".stopped-panel button"));
        await settle();
        expect($$(".stopped-panel")).toEqual([]);
        expect(bridge?.callsOf("show_service").length).toBe(2);
    });

    it("a service stopped at its cap shows the cap on its launch panel", async () => {
        await mount();
        await controller.openService(controller.state.config.services[0]);
        bridge?.endProcess("gmail-work", "memory-limit", 300);
        await settle();
        expect($(".launch-panel .stop-notice").textContent).toBe("Stopped at 300 MiB");
    });

    it("draws a download's name as text and offers Open and Show in folder once finished", async () => {
        await mount();
        const name = '<img src=x onerror="window.__pwned=1">.pdf';
        bridge?.emit("service-download", { id: "gmail-work", download: 9, state: "started", fileName: name });
        bridge?.emit("service-download", { id: "gmail-work", download: 9, state: "progress", received: 1, total: 4 });
        await settle();
        expect($(".download-name").textContent).toBe(name);
        expect($$(".download img")).toEqual([]);
        expect($(".download-state").textContent).toBe("25%");
        expect($$(".download-actions button")).toEqual([]);

        bridge?.emit("service-download", { id: "gmail-work", download: 9, state: "finished", fileName: "a (1).pdf" });
        await settle();
        expect(texts(".download-actions button")).toEqual(["Open", "Show in folder"]);
        fireEvent.click($$(".download-actions button")[1]);
        await settle();
        expect(bridge?.callsOf("show_download").map((c) => c.args)).toEqual([{ download: 9 }]);
    });
});

describe("a configuration file changed by someone else", () => {
    it("shows the reader's message with the choice to keep the hub's version", async () => {
        await mount();
        const message = "failed to parse config: EOF while parsing a value at line 3 column 0";
        bridge?.emit("config-file-changed", { config: null, error: message });
        await settle();
        expect($(".file-conflict").textContent).toContain(message);

        fireEvent.click(
            $$(".file-conflict button").find((b) => b.textContent === "Keep the hub's version") ?? $(".none"),
        );
        await settle();
        expect(document.querySelector(".file-conflict")).toBeNull();
        expect(bridge?.callsOf("save_config")).toHaveLength(1);
    });
});
