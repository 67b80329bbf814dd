import { type MessageFormatElement, parse, TYPE } from "@formatjs/icu-messageformat-parser";
import { type Formatters, formatToParts, IntlMessageFormat } from "intl-messageformat";
import { catalogueLoaders, type MessageSource } from "./messages/catalogues";

// The page's texts in the user's language. Every text the page shows is a message of the
// English catalogue (messages/en.json, ICU MessageFormat: "{name}" places, "{count, plural,
// one {…} other {…}}" forms by the language's plural rules) with a translation in each other
// catalogue. The host names the language in the document's root element (`<html lang>`), as
// its own catalogue chose it from the locale; the page uses the same one.

export type MessageId = keyof typeof import("./messages/en.json");
export type Catalogue = Record<MessageId, MessageSource>;
export type MessageValues = Record<string, string | number>;

// The languages the page has a catalogue for.
export const LANGUAGES: readonly string[] = Object.keys(catalogueLoaders);

const loaded = new Map<string, Partial<Catalogue>>();

// The catalogue of a language the page has, read when it is first needed.
function catalogueOf(language: string): Partial<Catalogue> {
    let messages = loaded.get(language);
    if (!messages) {
        messages = (catalogueLoaders[language]?.() ?? {}) as Partial<Catalogue>;
        loaded.set(language, messages);
    }
    return messages;
}

// A message ready to format: its text when it has no places, else its parsed elements.
type Prepared = string | MessageFormatElement[];

interface Current {
    language: string;
    messages: Partial<Catalogue>;
    prepared: Map<MessageId, Prepared>;
    formatters: Formatters;
}

// The number formats and plural rules of one language, made once and shared by its messages
// (each message would otherwise make its own).
function sharedFormatters(): Formatters {
    const made = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat | Intl.PluralRules>();
    function once<T extends Intl.NumberFormat | Intl.DateTimeFormat | Intl.PluralRules>(kind: string, args: unknown[], make: () => T): T {
        const key = kind + JSON.stringify(args);
        let found = made.get(key) as T | undefined;
        if (!found) {
            found = make();
            made.set(key, found);
        }
        return found;
    }
    return {
        // The formatter's own options type is a superset of the library's ("auto" grouping).
        getNumberFormat: (locales, options) =>
            once("number", [locales, options], () => new Intl.NumberFormat(locales, options as Intl.NumberFormatOptions)),
        getDateTimeFormat: (...args) => once("date", args, () => new Intl.DateTimeFormat(...args)),
        getPluralRules: (...args) => once("plural", args, () => new Intl.PluralRules(...args)),
    };
}

function use(language: string, messages: Partial<Catalogue>): Current {
    return { language, messages, prepared: new Map(), formatters: sharedFormatters() };
}

let current: Current | undefined;
let english: Current | undefined;

function currentOrEnglish(): Current {
    return (current ??= englishOnly());
}

function englishOnly(): Current {
    return (english ??= use("en", catalogueOf("en")));
}

// The catalogue for a language tag as the host or a browser writes it ("de", "de_DE",
// "de-AT"): the whole tag, then its language alone; English otherwise.
export function catalogueLanguage(tag: string): string {
    const normal = tag.trim().replace(/_/g, "-").split(/[.@]/)[0] ?? "";
    if (LANGUAGES.includes(normal)) return normal;
    const base = normal.split("-")[0]?.toLowerCase() ?? "";
    return LANGUAGES.includes(base) ? base : "en";
}

// Shows the page's texts in the language of `tag` from now on, and answers the language chosen.
export function chooseLanguage(tag: string): string {
    const language = catalogueLanguage(tag);
    current = language === "en" ? englishOnly() : use(language, catalogueOf(language));
    return language;
}

// Shows the page's texts from `messages` (a translation, or a test's made-up catalogue).
export function setCatalogue(language: string, messages: Partial<Catalogue>): void {
    current = use(language, messages);
}

export function currentLanguage(): string {
    return currentOrEnglish().language;
}

// A catalogue's text is parsed here (the tests' catalogues); the page's own come parsed.
function prepare(source: MessageSource, language: string): Prepared {
    const elements = typeof source === "string" ? parse(source, { locale: new Intl.Locale(language) }) : source;
    // Text alone: it is its own result, whatever the values.
    if (elements.every((element) => element.type === TYPE.literal))
        return elements.map((element) => (element.type === TYPE.literal ? element.value : "")).join("");
    return elements;
}

function prepared(id: MessageId, from: Current): Prepared | undefined {
    let found = from.prepared.get(id);
    if (found === undefined) {
        const source = from.messages[id];
        if (source === undefined) return undefined;
        try {
            found = prepare(source, from.language);
        } catch {
            return undefined;
        }
        from.prepared.set(id, found);
    }
    return found;
}

// The formatter's own way, without an object per message: the values the page passes are text
// and numbers, so every part comes out as text.
function formatted(message: Prepared, values: MessageValues | undefined, from: Current): string {
    if (typeof message === "string") return message;
    return formatToParts(message, from.language, from.formatters, IntlMessageFormat.formats, values)
        .map((part) => String(part.value))
        .join("");
}

// The text of a message in the current language, with its places filled. A message the
// catalogue lacks, or cannot format, shows in English.
export function t(id: MessageId, values?: MessageValues): string {
    const now = currentOrEnglish();
    const own = prepared(id, now);
    if (own !== undefined) {
        try {
            return formatted(own, values, now);
        } catch {
            // in English below
        }
    }
    const fallback = prepared(id, englishOnly());
    if (fallback === undefined) throw new Error(`the English catalogue has no message "${id}" that formats`);
    return formatted(fallback, values, englishOnly());
}
