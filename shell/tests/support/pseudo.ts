import { type MessageFormatElement, parse, TYPE } from "@formatjs/icu-messageformat-parser";
import type { MessageId } from "../../src/i18n";
import en from "../../src/messages/en.json";

// A made-up language for finding texts that bypass the catalogue: every message of the English
// catalogue with its letters accented and the whole message between ⟦ and ⟧, its places and
// plural forms kept. A page drawn in it shows English only where a text did not come from the
// catalogue (or is the user's own data).

const ACCENTED: Record<string, string> = Object.fromEntries(
    [..."abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"].map((letter, at) => [
        letter,
        [..."àƀçđéƒĝĥîĵķĺɱñöþǫŕšţûṽŵẋýžÀƁÇĐÉƑĜĤÎĴĶĹṀÑÖÞǪŔŠŢÛṼŴẊÝŽ"][at] ?? letter,
    ]),
);

export const PSEUDO_OPEN = "⟦";
export const PSEUDO_CLOSE = "⟧";

function accent(text: string): string {
    return [...text].map((c) => ACCENTED[c] ?? c).join("");
}

// ICU source text again from parsed elements, with the literal text accented.
function print(elements: MessageFormatElement[]): string {
    const quote = (text: string) => text.replace(/'/g, "''").replace(/[{}#]/g, (c) => `'${c}'`);
    return elements
        .map((element) => {
            switch (element.type) {
                case TYPE.literal:
                    return quote(accent(element.value));
                case TYPE.argument:
                    return `{${element.value}}`;
                case TYPE.pound:
                    return "#";
                case TYPE.plural:
                case TYPE.select: {
                    const kind = element.type === TYPE.select ? "select" : element.pluralType === "ordinal" ? "selectordinal" : "plural";
                    const offset = element.type === TYPE.plural && element.offset ? ` offset:${element.offset}` : "";
                    const options = Object.entries(element.options)
                        .map(([key, option]) => `${key} {${print(option.value)}}`)
                        .join(" ");
                    return `{${element.value}, ${kind},${offset} ${options}}`;
                }
                default:
                    throw new Error(`the pseudo language does not take a message element of type ${element.type}`);
            }
        })
        .join("");
}

export function pseudoCatalogue(): Record<MessageId, string> {
    const out = {} as Record<MessageId, string>;
    for (const [id, text] of Object.entries(en) as [MessageId, string][])
        out[id] = `${PSEUDO_OPEN}${print(parse(text))}${PSEUDO_CLOSE}`;
    return out;
}
