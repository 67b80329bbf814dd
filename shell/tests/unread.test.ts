import { describe, expect, it } from "vitest";
import { readUnread, UNREAD_FORMS, unreadLabel } from "../src/unread";

describe("reading unread counts from titles", () => {
    it.each([
        // Every form of the table.
        ["(3) Inbox", 3],
        ["Inbox (3)", 3],
        ["[3] Inbox", 3],
        ["Inbox [3]", 3],
        ["(3)", 3],
        ["(99+) Inbox", 100],
        ["Inbox [99+]", 100],
        ["(1234) Inbox", 1234],
        ["(0) Inbox", 0],
        ["➀ Inbox", 1],
        ["➉ Inbox", 10],
        ["Inbox ➂", 3],
        ["❶ Chat", 1],
        ["Chat ❿", 10],
        ["• Chat", "activity"],
        ["•Chat", "activity"],
        ["Chat •", "activity"],
        ["(•) Chat", "activity"],
        ["Chat (•)", "activity"],
        ["* Inbox", "activity"],
        ["Inbox *", "activity"],
        // At the end of the first part of a title with a separator after it.
        ["Inbox (12) - ada@example.com - Mail", 12],
        ["Chat [4] | Team", 4],
        // Space around the title does not matter.
        ["  (5) Inbox  ", 5],
        // Numbers that are part of the text count nothing.
        ["2024 report", 0],
        ["Room 4 (B)", 0],
        ["Draft [v2]", 0],
        ["Inbox", 0],
        ["", 0],
        ["Top 10 (of 20 items)", 0],
        ["Version (2.1)", 0],
        ["(3)Inbox", 0],
        ["Inbox(3)", 0],
        ["Route 66 ➂ stops", 0],
        ["5 * 3 = 15", 0],
        ["*nix tips", 0],
        ["Bullet • list", 0],
        ["(1234567) Inbox", 0],
        ["(+3) Inbox", 0],
    ])("%j reads %j", (title, expected) => {
        expect(readUnread(title)).toBe(expected);
    });

    it("each form of the table reads its own example", () => {
        for (const form of UNREAD_FORMS) expect(readUnread(form.example), form.example).not.toBe(0);
    });

    // A small seeded generator, so that a failure names a title that can be tried again.
    function random(seed: number): () => number {
        let a = seed >>> 0;
        return () => {
            a = (a + 0x6d2b79f5) >>> 0;
            let t = a;
            t = Math.imul(t ^ (t >>> 15), t | 1);
            t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
            return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
        };
    }

    const PIECES = ["(", ")", "[", "]", "+", "•", "*", " ", "-", "|", "9", "0", "3", "99+", "➂", "❿", "Inbox", "\ud800", "😀", "\n", "\u2028", "(•)"];

    it("any title reads as a non-negative whole count or activity, and never throws", () => {
        const next = random(0x5eed);
        for (let i = 0; i < 5000; i++) {
            let title = "";
            const length = Math.floor(next() * 12);
            for (let j = 0; j < length; j++) title += PIECES[Math.floor(next() * PIECES.length)];
            const reading = readUnread(title);
            if (reading === "activity") continue;
            expect(Number.isInteger(reading) && reading >= 0, JSON.stringify(title)).toBe(true);
            expect(reading, JSON.stringify(title)).toBeLessThanOrEqual(1_000_000);
        }
    });

    it.each([
        [0, "0"],
        [7, "7"],
        [99, "99"],
        [100, "99+"],
        [1500, "99+"],
    ])("a count of %i is shown as %s", (count, shown) => {
        expect(unreadLabel(count)).toBe(shown);
    });
});
