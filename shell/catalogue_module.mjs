// The page's message catalogues as its build gives them: each catalogue of src/messages/ parsed
// here, as the page's formatter would parse it, so that the page needs no parser. The module
// takes the place of src/messages/catalogues.ts in the bundle, with the same export; each
// catalogue stays a JSON text until its language is asked for, so the page parses into objects
// only the one it shows (and English, should a message ever fail to format).
import { parse } from "@formatjs/icu-messageformat-parser";
import { readFile, readdir } from "node:fs/promises";
import { basename, join } from "node:path";

// The parsed form of each message of one catalogue text (JSON, id to ICU text). A message that
// does not parse is left out, as the page would show it in English.
export function parsedCatalogue(text, language) {
    const messages = JSON.parse(text);
    const locale = new Intl.Locale(language);
    const out = {};
    for (const [id, message] of Object.entries(messages)) {
        if (typeof message !== "string") continue;
        try {
            out[id] = parse(message, { locale });
        } catch {
            // shown in English
        }
    }
    return out;
}

// The module's source and the catalogue files it was made from.
export async function catalogueModule(folder) {
    const files = (await readdir(folder)).filter((name) => name.endsWith(".json")).sort();
    const loaders = [];
    for (const file of files) {
        const language = basename(file, ".json");
        const parsed = parsedCatalogue(await readFile(join(folder, file), "utf8"), language);
        loaders.push(`${JSON.stringify(language)}: () => JSON.parse(${JSON.stringify(JSON.stringify(parsed))})`);
    }
    return {
        contents: `export const catalogueLoaders = {\n${loaders.join(",\n")}\n};\n`,
        files: files.map((file) => join(folder, file)),
    };
}
