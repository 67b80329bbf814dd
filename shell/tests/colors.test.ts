import { afterEach, describe, expect, it, vi } from "vitest";
import { usableColor } from "../src/colors";

// What the engine says of colours (CSS.supports("color", …)) for the cases below: a var() or
// url() is read as valid in any property before it is resolved, so the engine alone would
// pass them.
const ENGINE: Record<string, boolean> = {
    "#2f6fed": true,
    "#2F6FED80": true,
    rebeccapurple: true,
    "rgb(10 20 30 / 50%)": true,
    "oklch(70% 0.1 200)": true,
    "color-mix(in srgb, red 50%, blue)": true,
    "url(http://127.0.0.1:9/x)": false,
    "var(--x, url(http://127.0.0.1:9/x))": true,
    "var(--workspace-color)": true,
    "env(safe-area-inset-top)": true,
    "red; background: url(x)": false,
    "notacolour": false,
};

const engine = (property: string, value: string) => property === "color" && ENGINE[value] === true;

describe("a configured colour", () => {
    afterEach(() => vi.unstubAllGlobals());

    it.each([
        ["#2f6fed", "#2f6fed"],
        ["#2F6FED80", "#2F6FED80"],
        ["rebeccapurple", "rebeccapurple"],
        ["rgb(10 20 30 / 50%)", "rgb(10 20 30 / 50%)"],
        ["oklch(70% 0.1 200)", "oklch(70% 0.1 200)"],
        ["color-mix(in srgb, red 50%, blue)", "color-mix(in srgb, red 50%, blue)"],
        ["  #2f6fed ", "#2f6fed"],
        ["url(http://127.0.0.1:9/x)", undefined],
        ["var(--x, url(http://127.0.0.1:9/x))", undefined],
        ["var(--workspace-color)", undefined],
        ["env(safe-area-inset-top)", undefined],
        ["red; background: url(x)", undefined],
        ["notacolour", undefined],
        ["", undefined],
    ])("%j is used as %j where the engine judges colours", (value, expected) => {
        vi.stubGlobal("CSS", { supports: engine });
        expect(usableColor(value)).toBe(expected);
    });

    it("asks the engine and takes its no", () => {
        const supports = vi.fn(() => false);
        vi.stubGlobal("CSS", { supports });
        expect(usableColor("#2f6fed")).toBeUndefined();
        expect(supports).toHaveBeenCalledWith("color", "#2f6fed");
    });

    it.each([
        ["#2f6fed", "#2f6fed"],
        ["teal", "teal"],
        ["hsl(200 50% 40%)", "hsl(200 50% 40%)"],
        ["url(http://127.0.0.1:9/x)", undefined],
        ["color-mix(in srgb, var(--x) 50%, red)", undefined],
        ["#2f6fed url(x)", undefined],
    ])("without the engine's check, only plain forms pass: %j", (value, expected) => {
        vi.stubGlobal("CSS", undefined);
        expect(usableColor(value)).toBe(expected);
    });
});
