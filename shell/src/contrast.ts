// Readable initials: the text on a service's tile is black or white, whichever stands out more
// from the tile's colour as it is drawn (WCAG's relative luminance and contrast ratio), also
// where a cold service's tile is dimmed toward the sidebar.

import { usableColor } from "./colors";

export type Rgb = readonly [number, number, number];

// The sidebar's background, which a dimmed tile and a translucent colour mix with.
export const SIDEBAR_BACKGROUND: Rgb = [0x11, 0x18, 0x20];
// How much of its own colour a cold service's tile keeps (the rest is the sidebar's).
export const COLD_SHARE = 0.78;
export const DEFAULT_SERVICE_COLOR = "#2f6fed";

export type Ink = "#000" | "#fff";
const BLACK: Rgb = [0, 0, 0];
const WHITE: Rgb = [255, 255, 255];

interface Color {
    rgb: Rgb;
    alpha: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

function channel(text: string): number | undefined {
    const value = text.trim();
    if (/^[+-]?(\d+\.?\d*|\.\d+)%$/.test(value)) return clamp((parseFloat(value) / 100) * 255, 0, 255);
    if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(value)) return clamp(parseFloat(value), 0, 255);
    return undefined;
}

function alphaOf(text: string | undefined): number | undefined {
    if (text === undefined) return 1;
    const value = text.trim();
    if (/^[+-]?(\d+\.?\d*|\.\d+)%$/.test(value)) return clamp(parseFloat(value) / 100, 0, 1);
    if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(value)) return clamp(parseFloat(value), 0, 1);
    return undefined;
}

// A colour written as hex (#rgb, #rgba, #rrggbb, #rrggbbaa) or rgb()/rgba() (commas or blanks,
// numbers or percentages); undefined for any other form.
export function parseColor(text: string): Color | undefined {
    const value = text.trim().toLowerCase();
    const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(value);
    if (hex) {
        let digits = hex[1]!;
        if (digits.length <= 4) digits = [...digits].map((d) => d + d).join("");
        const byte = (i: number) => parseInt(digits.slice(i * 2, i * 2 + 2), 16);
        return { rgb: [byte(0), byte(1), byte(2)], alpha: digits.length === 8 ? byte(3) / 255 : 1 };
    }
    const functional = /^rgba?\(([^)]*)\)$/.exec(value);
    if (!functional) return undefined;
    const [colours, alphaText] = functional[1]!.includes("/")
        ? (functional[1]!.split("/") as [string, string])
        : [functional[1]!, undefined];
    let parts = colours.includes(",") ? colours.split(",") : colours.trim().split(/\s+/);
    let alphaPart = alphaText;
    if (alphaPart === undefined && parts.length === 4) {
        alphaPart = parts[3];
        parts = parts.slice(0, 3);
    }
    if (parts.length !== 3) return undefined;
    const rgb = parts.map(channel);
    const alpha = alphaOf(alphaPart);
    if (rgb.some((c) => c === undefined) || alpha === undefined) return undefined;
    return { rgb: rgb as unknown as Rgb, alpha };
}

function linear(value: number): number {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance([r, g, b]: Rgb): number {
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
    const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x) as [number, number];
    return (light + 0.05) / (dark + 0.05);
}

// `top` drawn with `share` of its own colour over `bottom`, as the engine mixes them (in sRGB).
export function mix(top: Rgb, share: number, bottom: Rgb): Rgb {
    return [0, 1, 2].map((i) => top[i]! * share + bottom[i]! * (1 - share)) as unknown as Rgb;
}

// The engine's reading of a colour in any other form (a keyword, another colour function), as
// a 2D canvas gives it back in hex or rgba(); undefined without one.
function engineResolve(text: string): string | undefined {
    if (typeof document === "undefined" || typeof (globalThis as { CSS?: unknown }).CSS === "undefined") return undefined;
    const context = document.createElement("canvas").getContext("2d");
    if (!context) return undefined;
    context.fillStyle = "#000";
    context.fillStyle = text;
    return typeof context.fillStyle === "string" ? context.fillStyle : undefined;
}

export interface InkOptions {
    // The tile is a cold service's, dimmed toward the sidebar.
    dimmed?: boolean;
    // What a translucent colour is drawn over; the sidebar by default.
    backdrop?: Rgb;
    resolve?: (text: string) => string | undefined;
}

// The ink for the initials on a tile of `color` (a usable configured colour, or undefined for
// the default), and its contrast with the tile.
export function initialsInk(color: string | undefined, options: InkOptions = {}): { ink: Ink; ratio: number } {
    const { dimmed = false, backdrop = SIDEBAR_BACKGROUND, resolve = engineResolve } = options;
    const text = color ?? DEFAULT_SERVICE_COLOR;
    const parsed = parseColor(text) ?? parseColor(resolve(text) ?? "") ?? parseColor(DEFAULT_SERVICE_COLOR)!;
    let tile = mix(parsed.rgb, parsed.alpha, backdrop);
    if (dimmed) tile = mix(tile, COLD_SHARE, SIDEBAR_BACKGROUND);
    const onBlack = contrastRatio(tile, BLACK);
    const onWhite = contrastRatio(tile, WHITE);
    return onBlack > onWhite ? { ink: "#000", ratio: onBlack } : { ink: "#fff", ratio: onWhite };
}

// The custom properties of a service's tile: its colour where the page may use it (colors.ts)
// and the ink its initials are drawn in.
export function tileStyle(color: string, dimmed = false) {
    const own = usableColor(color);
    return { "--service-color": own, "--service-ink": initialsInk(own, { dimmed }).ink };
}
