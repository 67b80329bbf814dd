import { IntlMessageFormat } from "intl-messageformat";
import de from "./messages/de.json";
import en from "./messages/en.json";

// The page's texts in the user's language. Every text the page shows is a message of the
// English catalogue (messages/en.json, ICU MessageFormat: "{name}" places, "{count, plural,
// one {…} other {…}}" forms by the language's plural rules) with a translation in each other
// catalogue. The host names the language in the document's root element (`<html lang>`), as
// its own catalogue chose it from the locale; the page uses the same one.

export type MessageId = keyof typeof en;
export type Catalogue = Record<MessageId, string>;
export type MessageValues = Record<string, string | number>;

// Every translation the page carries, by language.
export const catalogues: Readonly<Record<string, Partial<Catalogue>>> = { en, de };

interface Current {
    language: string;
    messages: Partial<Catalogue>;
    formats: Map<MessageId, IntlMessageFormat>;
}

let current: Current = { language: "en", messages: en, formats: new Map() };

// The catalogue for a language tag as the host or a browser writes it ("de", "de_DE",
// "de-AT"): the whole tag, then its language alone; English otherwise.
export function catalogueLanguage(tag: string): string {
    const normal = tag.trim().replace(/_/g, "-").split(/[.@]/)[0] ?? "";
    if (normal in catalogues) return normal;
    const base = normal.split("-")[0]?.toLowerCase() ?? "";
    return base in catalogues ? base : "en";
}

// Shows the page's texts in the language of `tag` from now on, and answers the language chosen.
export function chooseLanguage(tag: string): string {
    const language = catalogueLanguage(tag);
    setCatalogue(language, catalogues[language] ?? en);
    return language;
}

// Shows the page's texts from `messages` (a translation, or a test's made-up catalogue).
export function setCatalogue(language: string, messages: Partial<Catalogue>): void {
    current = { language, messages, formats: new Map() };
}

export function currentLanguage(): string {
    return current.language;
}

// The text of a message in the current language, with its places filled. A message the
// catalogue lacks, or cannot format, shows in English.
export function t(id: MessageId, values?: MessageValues): string {
    let format = current.formats.get(id);
    if (!format) {
        const text = current.messages[id] ?? en[id];
        try {
            format = new IntlMessageFormat(text, current.language);
        } catch {
            format = new IntlMessageFormat(en[id], "en");
        }
        current.formats.set(id, format);
    }
    try {
        return String(format.format(values));
    } catch {
        return String(new IntlMessageFormat(en[id], "en").format(values));
    }
}
