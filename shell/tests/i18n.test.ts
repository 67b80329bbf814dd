import { type MessageFormatElement, parse, TYPE } from "@formatjs/icu-messageformat-parser";
import { afterEach, describe, expect, it } from "vitest";
import { catalogueLanguage, catalogues, chooseLanguage, currentLanguage, type MessageId, setCatalogue, t } from "../src/i18n";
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
    it.each(Object.keys(catalogues).filter((language) => language !== "en"))(
        "%s translates every English message, with the same places, and nothing else",
        (language) => {
            const messages = catalogues[language] ?? {};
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
        expect(t(id)).toBe(catalogues.de?.[id]);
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
