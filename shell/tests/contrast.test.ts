import { describe, expect, it } from "vitest";
import { contrastRatio, initialsInk, mix, parseColor, SIDEBAR_BACKGROUND } from "../src/contrast";

// The ink of a service's initials: black or white, whichever contrasts more with the tile as it
// is drawn, and always at least WCAG AA's 4.5:1 there.

const WHITE = [255, 255, 255] as const;
const BLACK = [0, 0, 0] as const;

describe("contrast", () => {
    it("follows WCAG's relative luminance", () => {
        expect(contrastRatio(WHITE, BLACK)).toBeCloseTo(21, 5);
        expect(contrastRatio(BLACK, WHITE)).toBeCloseTo(21, 5);
        // #767676 is the lightest grey that reaches 4.5:1 on white; #777777 falls just short.
        expect(contrastRatio([0x76, 0x76, 0x76], WHITE)).toBeGreaterThanOrEqual(4.5);
        expect(contrastRatio([0x77, 0x77, 0x77], WHITE)).toBeLessThan(4.5);
    });

    it.each([
        ["#2f6fed", { rgb: [47, 111, 237], alpha: 1 }],
        ["#FFF", { rgb: [255, 255, 255], alpha: 1 }],
        ["#2f6fed80", { rgb: [47, 111, 237], alpha: 128 / 255 }],
        ["rgb(10, 20, 30)", { rgb: [10, 20, 30], alpha: 1 }],
        ["rgba(10,20,30,0.5)", { rgb: [10, 20, 30], alpha: 0.5 }],
        ["rgb(100% 0% 50% / 25%)", { rgb: [255, 0, 127.5], alpha: 0.25 }],
        ["rebeccapurple", undefined],
        ["rgb(1, 2)", undefined],
        ["#12345", undefined],
    ])("reads %s", (text, color) => {
        expect(parseColor(text)).toEqual(color);
    });
});

describe("the initials' ink", () => {
    // [the service's colour, dimmed (a cold service in the sidebar), the ink]
    it.each([
        ["#ffffff", false, "#000"],
        ["#000000", false, "#fff"],
        ["#ffcf4a", false, "#000"],
        ["#7c3aed", false, "#fff"],
        // The default blue: black reads a little better at full strength...
        ["#2f6fed", false, "#000"],
        // ...and white once dimmed toward the dark sidebar.
        ["#2f6fed", true, "#fff"],
        ["#ffcf4a", true, "#000"],
        ["#1db954", false, "#000"],
        ["#1db954", true, "#000"],
        ["#e01e5a", false, "#fff"],
        // Half transparent over the dark sidebar: darker than the colour alone.
        ["#ffffff80", false, "#000"],
        ["#2f6fed80", false, "#fff"],
        ["rgb(0 128 0)", false, "#fff"],
    ] as const)("on %s (dimmed: %s) is %s", (color, dimmed, ink) => {
        const chosen = initialsInk(color, { dimmed, resolve: () => undefined });
        expect(chosen.ink).toBe(ink);
        expect(chosen.ratio).toBeGreaterThanOrEqual(4.5);
    });

    it("reads other colour forms through the engine and falls back to the default colour", () => {
        expect(initialsInk("white", { resolve: (text) => (text === "white" ? "#ffffff" : undefined) }).ink).toBe("#000");
        const fallback = initialsInk("oklch(0.5 0.1 200)", { resolve: () => undefined });
        expect(fallback).toEqual(initialsInk(undefined));
    });

    it("measures a dimmed tile as the page draws it, mixed toward the sidebar", () => {
        const dimmed = mix([0x2f, 0x6f, 0xed], 0.78, SIDEBAR_BACKGROUND);
        expect(initialsInk("#2f6fed", { dimmed: true }).ratio).toBeCloseTo(contrastRatio(dimmed, WHITE), 5);
    });
});
