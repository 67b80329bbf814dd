import { type MessageFormatElement, parse, TYPE } from "@formatjs/icu-messageformat-parser";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { catalogueModule, parsedCatalogue } from "../catalogue_module.mjs";
import { catalogueLanguage, chooseLanguage, currentLanguage, LANGUAGES, type MessageId, setCatalogue, t } from "../src/i18n";
import { catalogueLoaders } from "../src/messages/catalogues";
import en from "../src/messages/en.json";
import { pseudoCatalogue } from "./support/pseudo";

// The names of a message's places, its plural forms included.
function places(elements: MessageFormatElement[], into = new Set<string>()): Set<string> {
    for (const element of elements) {
        if (element.type === TYPE.argument || element.type === TYPE.number) into.add(element.value);
        if (element.type === TYPE.plural || element.type === TYPE.select) {
            into.add(element.value);
            for (const option of Object.values(element.options)) places(option.value, into);
        }
    }
    return into;
}

const ids = Object.keys(en) as MessageId[];

afterEach(() => chooseLanguage("en"));

describe("catalogues", () => {
    it.each(LANGUAGES.filter((language) => language !== "en"))(
        "%s translates every English message, with the same places, and nothing else",
        (language) => {
            const messages = (catalogueLoaders[language]?.() ?? {}) as Record<string, string>;
            expect(Object.keys(messages).sort()).toEqual([...ids].sort());
            for (const id of ids) {
                const text = messages[id] ?? "";
                expect(text.trim(), id).not.toBe("");
                expect([...places(parse(text))].sort(), id).toEqual([...places(parse(en[id]))].sort());
            }
        },
    );

    it("take a language as the host or a browser writes it", () => {
        expect(["de", "de_DE", "de-AT", "de_DE.UTF-8", "DE", "en_GB", "fr", "", "C"].map(catalogueLanguage)).toEqual([
            "de",
            "de",
            "de",
            "de",
            "de",
            "en",
            "en",
            "en",
            "en",
        ]);
    });

    it("show each message in the chosen language, and English where a catalogue lacks it", () => {
        expect(chooseLanguage("de_DE")).toBe("de");
        expect(currentLanguage()).toBe("de");
        const [id] = ids as [MessageId];
        expect(t(id)).toBe(catalogueLoaders.de?.()[id]);
        setCatalogue("de", {});
        expect(t(id)).toBe(en[id]);
    });

    it("count by each language's own plural rules", () => {
        const forms = (language: string) => {
            chooseLanguage(language);
            return [0, 1, 2, 1000].map((count) => [t("find.matches", { count }), t("notify.rise", { count, name: "Chat" })]);
        };
        expect(forms("en")).toEqual([
            ["No matches", "0 new in Chat"],
            ["1 match", "1 new in Chat"],
            ["2 matches", "2 new in Chat"],
            ["1,000 matches", "1,000 new in Chat"],
        ]);
        expect(forms("de")).toEqual([
            ["Keine Treffer", "0 neue Nachrichten in Chat"],
            ["1 Treffer", "1 neue Nachricht in Chat"],
            ["2 Treffer", "2 neue Nachrichten in Chat"],
            ["1.000 Treffer", "1.000 neue Nachrichten in Chat"],
        ]);
    });

    it("the pseudo language keeps every message's places and forms", () => {
        const pseudo = pseudoCatalogue();
        for (const id of ids) expect([...places(parse(pseudo[id]))].sort(), id).toEqual([...places(parse(en[id]))].sort());
    });
});

describe("the page's build", () => {
    const shell = join(dirname(fileURLToPath(import.meta.url)), "..");
    const folder = join(shell, "src", "messages");

    it("gives every catalogue parsed, each message formatting as its text does", async () => {
        const { contents } = await catalogueModule(folder);
        // Inside the project, where the test runner loads modules from.
        const file = join(mkdtempSync(join(shell, "node_modules", ".catalogues-")), "catalogues.mjs");
        writeFileSync(file, contents);
        const built = (await import(/* @vite-ignore */ pathToFileURL(file).href)) as typeof import("../src/messages/catalogues");
        rmSync(dirname(file), { recursive: true });
        expect(Object.keys(built.catalogueLoaders).sort()).toEqual([...LANGUAGES].sort());
        for (const language of LANGUAGES) {
            const texts = catalogueLoaders[language]?.() ?? {};
            const parsed = built.catalogueLoaders[language]?.() ?? {};
            expect(Object.keys(parsed).sort(), language).toEqual(Object.keys(texts).sort());
            for (const id of ids)
                for (const count of [0, 1, 2, 1000]) {
                    const values = Object.fromEntries([...places(parse(en[id]))].map((place) => [place, count]));
                    setCatalogue(language, texts);
                    const fromText = t(id, values);
                    setCatalogue(language, parsed);
                    expect(t(id, values), `${language} ${id} ${count}`).toBe(fromText);
                }
        }
    });

    it("leaves out a message that does not parse, which then shows in English", () => {
        const parsed = parsedCatalogue(JSON.stringify({ "find.matches": "{count, plural, one {# Treffer}", "toolbar.open": "Öffnen" }), "de");
        expect(Object.keys(parsed)).toEqual(["toolbar.open"]);
        setCatalogue("de", parsed);
        expect([t("find.matches", { count: 2 }), t("toolbar.open")]).toEqual(["2 matches", "Öffnen"]);
    });

    it("bundles the formatter without its parser, and is built again when a catalogue changes", () => {
        const out = mkdtempSync(join(tmpdir(), "page-"));
        const depfile = join(out, "page.d");
        execFileSync(process.execPath, ["build.mjs", "--outdir", out, "--depfile", depfile, "--target", join(out, "stamp")], {
            cwd: shell,
        });
        const inputs = readFileSync(depfile, "utf8");
        expect(inputs).toContain("intl-messageformat");
        expect(inputs).not.toMatch(/icu-messageformat-parser[\\/]index\.js/);
        for (const language of LANGUAGES) expect(inputs).toContain(join(folder, `${language}.json`));
    });
});
