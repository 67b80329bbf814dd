#!/usr/bin/env node
// Writes the fuzz targets' starting corpora from the tests' own cases:
//   config       the configuration fixture and every JSON text the reader and storage tests use
//   preferences  the preferences fixture and the JSON texts of the reader and preferences tests
//   url          the absolute addresses of the URL conformance data that name http or https,
//                and the addresses of the validation tests
//   bridge       the calls of the command tests (after a first load_config, as the page starts)
// Each input is a file named by its content's hash, so a rerun changes nothing unless the tests
// changed. Run it from anywhere: node tests/fuzz/make-corpus.mjs
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const top = join(here, '..', '..');
const read = (path) => readFileSync(join(top, path), 'utf8');

// String literals of a C++ source in order: raw strings, ordinary strings (escapes decoded),
// with comments and character literals stepped over.
const token = /R"([^(\s]*)\(([\s\S]*?)\)\1"|"((?:[^"\\\n]|\\.)*)"|'(?:[^'\\\n]|\\.)+'|\/\/[^\n]*|\/\*[\s\S]*?\*\//y;
const escapes = { n: '\n', t: '\t', r: '\r', '"': '"', "'": "'", '\\': '\\', 0: '\0' };
function decode(body) {
    return body.replace(/\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|.)/g, (_, e) =>
        e.length > 1 ? String.fromCharCode(parseInt(e.slice(1), 16)) : (escapes[e] ?? e));
}
function literalAt(source, index) {
    token.lastIndex = index;
    const match = token.exec(source);
    if (!match) return null;
    const value = match[2] ?? (match[3] !== undefined ? decode(match[3]) : null);
    return { value, end: token.lastIndex };
}
function literals(path) {
    const source = read(path);
    const found = [];
    for (let i = 0; i < source.length;) {
        const literal = '"\'/R'.includes(source[i]) ? literalAt(source, i) : null;
        if (literal) {
            if (literal.value !== null) found.push(literal.value);
            i = literal.end;
        } else {
            i += 1;
        }
    }
    return found;
}
const jsonTexts = (path) => literals(path).filter((text) => /^\s*[[{]/.test(text));

// call("name") and call("name", "args") of the host tests; arguments built by concatenation
// are left out (the configuration they send is the fixture, added below).
function calls(path) {
    const source = read(path);
    const found = [];
    const skipSpace = (i) => { while (/\s/.test(source[i] ?? '')) i += 1; return i; };
    for (const start of source.matchAll(/\bcall\(/g)) {
        let i = skipSpace(start.index + 5);
        const name = literalAt(source, i);
        if (!name || name.value === null) continue;
        i = skipSpace(name.end);
        let args = '{}';
        if (source[i] === ',') {
            const literal = literalAt(source, skipSpace(i + 1));
            if (!literal || literal.value === null) continue;
            args = literal.value;
            i = skipSpace(literal.end);
        }
        if (source[i] === ',' || source[i] === ')') found.push(`${name.value} ${args.replace(/\n/g, ' ')}`);
    }
    return found;
}

const configFixture = read('tests/config/fixtures/default_config.json');
const preferencesFixture = read('tests/config/fixtures/preferences.json');
const readerTexts = jsonTexts('tests/json/json_test.cpp');

const urlData = JSON.parse(read('tests/url/data/urltestdata.json'));
const addresses = urlData
    .filter((test) => typeof test === 'object' && test.base === null && /^\s*https?:/i.test(test.input))
    .map((test) => test.input)
    .concat(literals('tests/config/validation_test.cpp').filter((text) => /^https?:/i.test(text)));

const bridgeCalls = ['tests/host/commands_test.cpp', 'tests/host/service_events_test.cpp'].flatMap(calls);
const compactConfig = JSON.stringify(JSON.parse(configFixture));
const compactPreferences = JSON.stringify(JSON.parse(preferencesFixture));
const bridge = [
    ...bridgeCalls.map((line) => (line.startsWith('load_config ') ? line : `load_config {}\n${line}`)),
    `load_config {}\nsave_config {"config":${compactConfig}}\nload_config {}`,
    `load_config {}\nsave_preferences {"preferences":${compactPreferences}}\nload_preferences {}`,
];

const corpora = {
    config: [configFixture, ...readerTexts, ...jsonTexts('tests/config/config_files_test.cpp')],
    preferences: [preferencesFixture, ...readerTexts, ...jsonTexts('tests/config/preferences_test.cpp')],
    url: addresses,
    bridge,
};

for (const [target, inputs] of Object.entries(corpora)) {
    const folder = join(here, 'corpus', target);
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    const names = new Set();
    for (const input of inputs) {
        const name = createHash('sha256').update(input).digest('hex').slice(0, 16);
        names.add(name);
        writeFileSync(join(folder, name), input);
    }
    console.log(`${target}: ${names.size} inputs`);
}
