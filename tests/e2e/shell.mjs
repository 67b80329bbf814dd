// Reading and driving the shell page through WebDriver, by the classes and texts the page is built
// with. Clicks are real WebDriver element clicks; reads are small scripts run in the page.

import { waitFor } from "../support/wait.mjs";

// Waits until the page has finished its start-up: the sidebar lists services and the viewport no
// longer shows the loading text.
export function waitForShell(driver, options = { timeout: 20000 }) {
    return waitFor(
        "the shell page to finish loading",
        () =>
            driver.executeScript(() => {
                const list = document.querySelector(".service-list");
                const loading = [...document.querySelectorAll(".empty-state")].some((e) =>
                    e.textContent.includes("Loading local profile"));
                return Boolean(list) && !loading && location.href;
            }),
        options,
    );
}

// What the sidebar shows: the workspace tabs and, per listed service, its name and status label.
export function sidebar(driver) {
    return driver.executeScript(() => ({
        workspaces: [...document.querySelectorAll(".workspace-tabs button")].map((b) => ({
            name: b.textContent.trim(),
            active: b.classList.contains("active"),
        })),
        services: [...document.querySelectorAll(".service-list button")].map((b) => ({
            name: b.querySelector(".service-copy strong")?.textContent ?? "",
            status: (b.querySelector(".service-copy small")?.textContent ?? "").split(" · ").pop(),
            // The count on the service's icon ("" for none), and whether it shows the activity dot.
            count: b.querySelector(".service-initials")?.dataset.count ?? "",
            dot: b.querySelector(".service-initials")?.dataset.activity !== undefined,
            active: b.classList.contains("active"),
        })),
        banner: document.querySelector(".error-banner")?.textContent ?? "",
        brand: document.querySelector(".brand-row p")?.textContent ?? "",
    }));
}

export async function serviceStatus(driver, name) {
    const { services } = await sidebar(driver);
    return services.find((s) => s.name === name)?.status;
}

export function waitForStatus(driver, name, status, options) {
    return waitFor(`service "${name}" to show "${status}"`, async () => (await serviceStatus(driver, name)) === status,
        options);
}

// Finds an element by its text content in the page. WebDriver's own element text is the rendered
// text, which the engine reports empty for text in an ellipsis box, so the page's DOM is asked.
async function elementByText(driver, selector, text, within = null) {
    const element = await driver.executeScript(
        (selector, text, within) =>
            [...document.querySelectorAll(selector)].find((e) =>
                (within ? e.querySelector(within)?.textContent : e.textContent)?.trim() === text) ?? null,
        selector,
        text,
        within,
    );
    if (!element)
        throw new Error(`no "${selector}" with the text "${text}"`);
    return element;
}

const clickByText = async (driver, selector, text) => (await elementByText(driver, selector, text)).click();

// Clicks a service in the sidebar and waits until the page shows it "Active". The driver does
// not scroll an entry that is only partly in view before clicking it (it then finds it not
// interactable), so the entry is brought into view first, as a user would scroll to it.
export async function openService(driver, name) {
    const button = await elementByText(driver, ".service-list button", name, ".service-copy strong");
    await driver.executeScript((element) => element.scrollIntoView({ block: "center" }), button);
    await button.click();
    await waitForStatus(driver, name, "Active");
}

export const clickToolbar = (driver, text) => clickByText(driver, ".toolbar button", text);

// The viewport element's rectangle in CSS pixels, the page's scale, and the page's own size.
export function viewport(driver) {
    return driver.executeScript(() => {
        const rect = document.querySelector(".viewport").getBoundingClientRect();
        return {
            x: rect.x,
            y: rect.y,
            width: rect.width,
            height: rect.height,
            scale: window.devicePixelRatio,
            innerWidth: window.innerWidth,
            innerHeight: window.innerHeight,
        };
    });
}

// Calls a host command through the page's bridge: { ok: true, value } or { ok: false, message }.
export function invoke(driver, command, args = {}) {
    return driver.executeAsyncScript(
        (command, args, done) => {
            window.__corvane__.invoke(command, args).then(
                (value) => done({ ok: true, value }),
                (error) => done({ ok: false, message: error && error.message !== undefined ? error.message : String(error) }),
            );
        },
        command,
        args,
    );
}

// Sets a number input in the inspector (by its label's text) as a person typing would.
export async function setInspectorNumber(driver, label, value) {
    const input = await driver.executeScript(
        (label) =>
            [...document.querySelectorAll(".inspector label")].find((e) => e.textContent.trim().startsWith(label))
                ?.querySelector("input") ?? null,
        label,
    );
    if (!input)
        throw new Error(`no inspector field "${label}"`);
    await input.clear();
    await input.sendKeys(String(value));
}

// A real mouse click (X11 input, as a person's) in the middle of the viewport, where the active
// service's webview lies: the user gesture that a page needs for some requests.
export async function clickActiveService(driver) {
    const { windowsNamed } = await import("../support/desktop.mjs");
    const { execFile } = await import("node:child_process");
    const { promisify } = await import("node:util");
    const vp = await viewport(driver);
    const [win] = (await windowsNamed("Corvane")).filter((w) => w.mapped && w.width >= 900);
    const x = win.x + Math.round((vp.x + vp.width / 2) * vp.scale);
    const y = win.y + Math.round((vp.y + vp.height / 2) * vp.scale);
    await promisify(execFile)("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
}
