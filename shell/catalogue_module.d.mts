import type { MessageFormatElement } from "@formatjs/icu-messageformat-parser";

export function parsedCatalogue(text: string, language: string): Record<string, MessageFormatElement[]>;
export function catalogueModule(folder: string): Promise<{ contents: string; files: string[] }>;
