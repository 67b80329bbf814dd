// Colours from the configuration as the page's styles may use them. A colour is free text in
// workspaces.json (a hand edit, an imported file): set as a custom property, a value such as
// `url(http://…)` would make this page fetch an address, and `var(--x, url(…))` would do the
// same through a fallback. Only a value that the engine reads as a colour is used, and none that
// names a function which may reach beyond colours; anything else gives way to the default. The
// file keeps its text either way.

// The colour a workspace tab is drawn with when its own cannot be used.
export const DEFAULT_WORKSPACE_COLOR = "#2f6fed";

// Functions that may stand where a colour is read but can refer to something else: other
// properties, the environment, attributes, images.
const REACHING_FUNCTIONS = /(?:url|var|env|attr|image|image-set|element|src)\s*\(/i;

type Supports = (property: string, value: string) => boolean;

// The engine's own check where there is one. Without it (a DOM without CSS.supports), only
// plain forms pass: a hex colour, a keyword, or a colour function of numbers.
function engineSupports(): Supports {
    const css = (globalThis as { CSS?: { supports?: Supports } }).CSS;
    if (typeof css?.supports === "function") return (property, value) => css.supports!(property, value);
    return (_property, value) =>
        /^#[0-9a-f]{3,8}$/i.test(value) ||
        /^[a-z]+$/i.test(value) ||
        /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\([0-9a-z.,%\s/+-]*\)$/i.test(value);
}

// The configured colour when it is one the page may use, else undefined (the style's own
// default then applies).
export function usableColor(value: string, supports: Supports = engineSupports()): string | undefined {
    const text = value.trim();
    if (text === "" || /[\\"'`;{}<>]/.test(text) || REACHING_FUNCTIONS.test(text)) return undefined;
    return supports("color", text) ? text : undefined;
}
