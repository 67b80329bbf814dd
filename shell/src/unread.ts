// Reading a service's unread count from its page title. Web apps put the count into the title in
// a handful of ways; this table is the one place that knows them. A title matches a form only
// where the count stands apart from the words: at the very start, at the very end, or at the end
// of the first part before a separator (" - ", " | ", " · ", " — "), as in "Inbox (3) - Mail". A
// number that is part of the text ("2024 report", "Room 4 (B)", "Draft [v2]") counts nothing.

// A count, or activity without a number (a dot or star in the title).
export type UnreadReading = number | "activity";

// More digits than this are no count a person reads; such a title counts nothing.
const MAX_DIGITS = 6;

// "1" to "10" as the two circled digit rows write them: ➀–➉ and ❶–❿.
const CIRCLED = "➀➁➂➃➄➅➆➇➈➉";
const NEGATIVE_CIRCLED = "❶❷❸❹❺❻❼❽❾❿";

// A count in brackets: digits, or digits and "+" for "more than" ("99+" reads as 100).
const NUMBER = String.raw`(\d{1,${MAX_DIGITS}}\+?)`;
// What may follow a count at the end of the first part of a title.
const PART_END = String.raw`(?:$|\s[-|·—–]\s)`;

export interface UnreadForm {
    // The form as a title shows it, for tests and readers.
    example: string;
    pattern: RegExp;
    read(match: RegExpMatchArray): UnreadReading;
}

function bracketCount(match: RegExpMatchArray): number {
    const text = match[1];
    return text.endsWith("+") ? Number(text.slice(0, -1)) + 1 : Number(text);
}

function circledCount(match: RegExpMatchArray): number {
    const glyph = match[1];
    const plain = CIRCLED.indexOf(glyph);
    return (plain >= 0 ? plain : NEGATIVE_CIRCLED.indexOf(glyph)) + 1;
}

const activity = (): UnreadReading => "activity";

const CIRCLE_CLASS = `[${CIRCLED}${NEGATIVE_CIRCLED}]`;

export const UNREAD_FORMS: readonly UnreadForm[] = [
    { example: "(3) Inbox", pattern: new RegExp(String.raw`^\(${NUMBER}\)(?:\s|$)`), read: bracketCount },
    { example: "[3] Inbox", pattern: new RegExp(String.raw`^\[${NUMBER}\](?:\s|$)`), read: bracketCount },
    { example: "Inbox (3)", pattern: new RegExp(String.raw`\s\(${NUMBER}\)${PART_END}`), read: bracketCount },
    { example: "Inbox [3]", pattern: new RegExp(String.raw`\s\[${NUMBER}\]${PART_END}`), read: bracketCount },
    { example: "➂ Inbox", pattern: new RegExp(`^(${CIRCLE_CLASS})(?:\\s|$)`, "u"), read: circledCount },
    { example: "Inbox ❸", pattern: new RegExp(`\\s(${CIRCLE_CLASS})$`, "u"), read: circledCount },
    { example: "• Inbox", pattern: /^(?:\(•\)|•)/u, read: activity },
    { example: "Inbox •", pattern: /(?:\(•\)|•)$/u, read: activity },
    { example: "* Inbox", pattern: /^\*(?:\s|$)/, read: activity },
    { example: "Inbox *", pattern: /\s\*$/, read: activity },
];

// What a page title says about unread items: the first form of the table that matches, or 0.
export function readUnread(title: string): UnreadReading {
    const text = title.trim();
    for (const form of UNREAD_FORMS) {
        const match = text.match(form.pattern);
        if (match) return form.read(match);
    }
    return 0;
}

// A count as the sidebar and the tabs show it: more than 99 reads "99+".
export function unreadLabel(count: number): string {
    return count > 99 ? "99+" : String(count);
}
