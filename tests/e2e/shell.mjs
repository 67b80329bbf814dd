// Reading and driving the shell page through WebDriver, by the classes and texts the page is built
// with. Clicks are real WebDriver element clicks; reads are small scripts run in the page.

import webdriver from "selenium-webdriver";
import { waitFor } from "../support/wait.mjs";

const { By } = webdriver;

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

async function clickByText(driver, selector, text) {
    const elements = await driver.findElements(By.css(selector));
    for (const element of elements) {
        if ((await element.getText()).trim() === text) {
            await element.click();
            return;
        }
    }
    throw new Error(`no "${selector}" with the text "${text}"`);
}

// Clicks a service in the sidebar and waits until the page shows it "Active".
export async function openService(driver, name) {
    const buttons = await driver.findElements(By.css(".service-list button"));
    for (const button of buttons) {
        const label = await button.findElement(By.css(".service-copy strong")).getText();
        if (label.trim() === name) {
            await button.click();
            await waitForStatus(driver, name, "Active");
            return;
        }
    }
    throw new Error(`no service "${name}" in the sidebar`);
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
    const labels = await driver.findElements(By.css(".inspector label"));
    for (const element of labels) {
        if ((await element.getText()).trim().startsWith(label)) {
            const input = await element.findElement(By.css("input"));
            await input.clear();
            await input.sendKeys(String(value));
            return;
        }
    }
    throw new Error(`no inspector field "${label}"`);
}
