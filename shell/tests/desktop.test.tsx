import { fireEvent, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { emptyPreferences, servicePreferences } from "../src/preferences";
import { proxyIgnored } from "../src/store/desktop";
import { settle } from "./support/fakeBridge";
import { bridge, controller, keys, makeShell, startShell, useFakeClock } from "./support/shell";
import { mountShell } from "./support/view";

// Starting at login: the desktop's autostart entry is the setting, so the page shows what the
// host reads from it and never a copy of its own.

useFakeClock();

describe("start at login", () => {
    it("shows the entry's state, read at start and again when the window gets the focus", async () => {
        const view = await mountShell();
        const box = within(view as HTMLElement).getByRole("checkbox", { name: "Start Corvane when I log in" }) as HTMLInputElement;
        expect(box.checked).toBe(false);

        fireEvent.click(box);
        await settle();
        expect(bridge.callsOf("set_start_at_login").map((c) => c.args)).toEqual([{ enabled: true }]);
        expect(box.checked).toBe(true);

        // The user removes the entry by hand while the hub runs.
        bridge.startAtLogin = false;
        keys.dispatchEvent(new Event("focus"));
        await settle();
        expect(box.checked).toBe(false);
        expect(view.querySelector(".error-banner")).toBeNull();
    });

    it("a refusal shows the host's message and the state as read back", async () => {
        await startShell();
        bridge.fail("set_start_at_login", "failed to create the autostart folder: Permission denied");
        await controller.setStartAtLogin(true);
        expect(controller.state.errorText).toBe("failed to create the autostart folder: Permission denied");
        expect(controller.state.startAtLogin).toBe(false);

        bridge.fail("start_at_login", "failed to read the autostart entry: Is a directory");
        keys.dispatchEvent(new Event("focus"));
        await settle();
        expect(controller.state.startAtLogin).toBeNull();
    });

    it("is not offered without the host", async () => {
        const view = await mountShell(undefined, { bridge: null });
        expect(within(view as HTMLElement).queryByRole("checkbox", { name: "Start Corvane when I log in" })).toBeNull();
    });
});

describe("a service's proxy", () => {
    const proxyOf = (id: string) => servicePreferences(controller.state.preferences, id).proxy;

    it("is saved as typed, and a refused one leaves the proxy as it was", async () => {
        await startShell();
        expect(await controller.setProxy("gmail-work", "  socks5://127.0.0.1:9050 ")).toBe(true);
        expect(bridge.preferences.services.find((s) => s.id === "gmail-work")?.proxy).toBe("socks5://127.0.0.1:9050");

        const refusal = "invalid preferences: the proxy of service 'gmail-work' holds a user name or password, which would be stored in the clear";
        bridge.fail("save_preferences", refusal);
        expect(await controller.setProxy("gmail-work", "http://me:pw@proxy:3128")).toBe(false);
        expect(controller.state.errorText).toBe(refusal);
        expect(proxyOf("gmail-work")).toBe("socks5://127.0.0.1:9050");
    });

    it("one in the file that is no proxy is reported at start and beside its field", async () => {
        makeShell();
        const problem = "the proxy 'htp:/x' of service 'gmail-work' is not a proxy address";
        bridge.preferences = {
            ...emptyPreferences(),
            services: [{ ...servicePreferences(emptyPreferences(), "gmail-work"), proxy: "htp:/x" }, { ...servicePreferences(emptyPreferences(), "slack-work"), proxy: "none" }],
        };
        bridge.handlers.check_proxy = ({ proxy }) => {
            if (proxy === "htp:/x") throw new Error(problem);
            return proxy;
        };
        await controller.start();
        expect(controller.state.errorText).toBe(proxyIgnored(problem));
        expect(bridge.callsOf("check_proxy").map((c) => c.args.proxy)).toEqual(["htp:/x", "none"]);
        expect(controller.state.proxyProblems.get("gmail-work")).toBe(proxyIgnored(problem));

        // Mended in the inspector: the note goes.
        expect(await controller.setProxy("gmail-work", "")).toBe(true);
        expect(controller.state.proxyProblems.has("gmail-work")).toBe(false);
    });

    it("has its field and its note in the inspector of the active service", async () => {
        const view = (await mountShell()) as HTMLElement;
        await controller.openService(controller.state.config.services[0]);
        await settle();
        const field = within(view).getByRole("textbox", { name: "Proxy" }) as HTMLInputElement;
        expect(field.placeholder).toBe("System settings");
        fireEvent.change(field, { target: { value: "http://proxy.example:3128" } });
        await settle();
        expect(bridge.callsOf("save_preferences").at(-1)?.args.preferences.services.map((s) => s.proxy)).toContain(
            "http://proxy.example:3128",
        );
    });
});
