import type { MessageFormatElement } from "@formatjs/icu-messageformat-parser";
import de from "./de.json";
import en from "./en.json";

// A message as the page formats it: its ICU MessageFormat text, or that text already parsed.
export type MessageSource = string | MessageFormatElement[];

// The page's catalogues by language, each made when it is first asked for. The page's build puts
// a module of its own in this one's place (catalogue_module.mjs beside build.mjs), whose
// catalogues come parsed already: the page then carries no message parser and reads only the
// catalogue of its language. The tests and the type check take this one, whose texts are parsed
// when they are first shown.
export const catalogueLoaders: Readonly<Record<string, () => Readonly<Record<string, MessageSource>>>> = {
    en: () => en,
    de: () => de,
};
