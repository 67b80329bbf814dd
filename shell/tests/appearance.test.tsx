import { cleanup, fireEvent } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, settle } from "./support/fakeBridge";
import { bridge, stopShell } from "./support/shell";
import { mountShell } from "./support/view";

// Light and dark: the page draws the scheme the host says, follows its changes, and saves the
// inspector's choice for the host to apply.

afterEach(() => {
    cleanup();
    stopShell();
    vi.unstubAllGlobals();
});

const shell = () => document.querySelector(".app-shell")!;
const choice = () => [...document.querySelectorAll<HTMLSelectElement>(".inspector select")].find((s) =>
    s.closest("label")?.textContent?.startsWith("Colours"))!;

describe("the colour scheme", () => {
    it("is the host's at start and follows its changes; a payload of another shape changes nothing", async () => {
        const host = new FakeBridge();
        host.colorScheme = "dark";
        await mountShell(undefined, { bridge: host });
        expect(shell().classList.contains("dark")).toBe(true);

        bridge.emit("color-scheme-changed", { scheme: "light" });
        await settle();
        expect(shell().classList.contains("dark")).toBe(false);
        for (const payload of [{ scheme: "sepia" }, { scheme: 1 }, null]) {
            bridge.emit("color-scheme-changed", payload);
            await settle();
            expect(shell().classList.contains("dark")).toBe(false);
        }
    });

    it("saves the inspector's choice with the other preferences", async () => {
        await mountShell();
        expect(choice().value).toBe("system");
        fireEvent.change(choice(), { target: { value: "dark" } });
        await settle();
        const [saved] = bridge.callsOf("save_preferences");
        expect(saved?.args.preferences.colorScheme).toBe("dark");
        expect(bridge.preferences.colorScheme).toBe("dark");
        expect(choice().value).toBe("dark");
        // The host applies it and says so; the page does not decide in its place.
        expect(shell().classList.contains("dark")).toBe(false);
    });

    it("without the host, follows the browser's preference unless the user chose", async () => {
        vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" }));
        await mountShell(undefined, { bridge: null });
        expect(shell().classList.contains("dark")).toBe(true);
        fireEvent.change(choice(), { target: { value: "light" } });
        await settle();
        expect(shell().classList.contains("dark")).toBe(false);
    });
});
