// Where a warm switch's time goes in the shell page's paint: the same timed switch as the
// latency phase, run with parts of the page's painting switched off by an injected style
// sheet, interleaved so that every variant sees the same machine load.
//
//   bench/run BUILD_DIR --paint [--switches N]
//
// A variant that costs less than the plain page shows where the paint spends its time; the
// variant that hides the whole page is what the switch costs without any paint at all.

import path from 'node:path';
import { CorvaneSession, benchProfile } from './corvane.mjs';
import { sleep } from './proc.mjs';
import { startServer } from './server.mjs';
import { median, quantile, round1 } from './stats.mjs';

const VARIANTS = {
    page: '',
    'no viewport text': '.viewport > * { visibility: hidden !important; }',
    'no sidebar': '.sidebar { visibility: hidden !important; }',
    'no toolbar': '.toolbar { visibility: hidden !important; }',
    'no inspector': '.inspector { visibility: hidden !important; }',
    'nothing painted': 'body { visibility: hidden !important; }',
};

// The variant's rules as a style sheet of the document's own. The page's content security
// policy takes style sheets from the program's scheme alone and ignores a <style> element
// added by script; a constructed sheet is not subject to it. Checked on one rule, so that a
// variant that does not apply fails instead of reading as the plain page.
async function applyStyle(session, css) {
    const applied = await session.execute(`
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(arguments[0]);
        document.adoptedStyleSheets = [sheet];
        const rule = sheet.cssRules[0];
        return !rule || [...document.querySelectorAll(rule.selectorText)]
            .every((element) => getComputedStyle(element).visibility === 'hidden');`, css);
    if (!applied) throw new Error(`the style sheet of a variant did not apply: ${css}`);
}

function parseArgs(argv) {
    const options = { build: null, switches: 20 };
    for (let i = 0; i < argv.length; i++) {
        if (argv[i] === '--switches') options.switches = Number(argv[++i]);
        else if (argv[i] === '--paint') continue;
        else if (!options.build) options.build = path.resolve(argv[i]);
        else throw new Error(`unknown argument ${argv[i]}`);
    }
    if (!options.build) throw new Error('usage: paint.mjs BUILD_DIR [--switches N]');
    return options;
}

export async function paintProfile(options) {
    process.env.CORVANE_BIN ||= path.join(options.build, 'host', 'corvane');
    const server = await startServer();
    const services = [1, 3].map((n) => ({ id: `svc-${n}`, name: `Heavy ${n}`, kind: 'heavy', url: server.url('heavy', `svc-${n}`) }));
    const profile = benchProfile(services);
    const session = await CorvaneSession.start(profile);
    const samples = Object.fromEntries(Object.keys(VARIANTS).map((k) => [k, { show: [], visible: [] }]));
    try {
        await session.ready(services.length, { record: true });
        if (!session.recording) throw new Error('the bridge could not be observed in the shell page');
        for (const s of services) {
            const since = Date.now();
            await session.clickService(s.name);
            await server.waitBeacon(s.id, since);
        }
        await sleep(1000);
        // The second service is the active one now: switches alternate, starting with the first.
        let switches = 0;
        for (let round = -1; round < options.switches; round++) {
            for (const [name, css] of Object.entries(VARIANTS)) {
                await applyStyle(session, css);
                await sleep(150);
                const target = services[switches++ % 2];
                const r = await session.timedSwitch(target.name, target.id);
                if (r.error) throw new Error(`switch to ${target.id}: ${r.error}`);
                if (round >= 0) {
                    samples[name].show.push(r.ms);
                    samples[name].visible.push(r.visibleMs);
                }
                await sleep(150);
            }
        }
    } finally {
        await session.stop();
        await server.close();
    }
    const out = {};
    for (const [name, s] of Object.entries(samples)) {
        out[name] = {
            showMedian: round1(median(s.show)),
            showP95: round1(quantile(s.show, 0.95)),
            visibleMedian: round1(median(s.visible)),
        };
    }
    return out;
}

if (import.meta.url === `file://${process.argv[1]}`) {
    const options = parseArgs(process.argv.slice(2));
    const out = await paintProfile(options);
    console.log('variant'.padEnd(20), 'show median', 'show p95', 'visible median');
    for (const [name, r] of Object.entries(out))
        console.log(name.padEnd(20), String(r.showMedian).padStart(11), String(r.showP95).padStart(8), String(r.visibleMedian).padStart(14));
    process.exit(0);
}
