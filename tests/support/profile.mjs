// A user profile for one run of the program in the end-to-end tests: HOME and the four XDG folders in
// a fresh temporary folder, and the configuration file that the program will find there. Tests
// write configurations whose services live on the local test server only; nothing a test opens ever
// leaves the loopback address.

import { mkdirSync, mkdtempSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export const APP_ID = "app.corvane.Corvane";

export function makeProfile(label = "profile") {
    const base = process.env.CORVANE_E2E_TMP || process.env.CORVANE_DESKTOP_ROOT || tmpdir();
    const root = mkdtempSync(path.join(base, `${label}-`));
    const dirs = {
        home: path.join(root, "home"),
        config: path.join(root, "config"),
        data: path.join(root, "data"),
        cache: path.join(root, "cache"),
        runtime: path.join(root, "runtime"),
    };
    for (const dir of Object.values(dirs))
        mkdirSync(dir, { recursive: true, mode: 0o700 });
    // On a Wayland desktop the compositor's socket is in the session's runtime folder, where the
    // program and the engine's sandbox look for it by name: the profile's runtime folder gets a
    // link to it.
    const waylandEnv = {};
    const display = process.env.WAYLAND_DISPLAY;
    if (display && path.isAbsolute(display)) {
        symlinkSync(display, path.join(dirs.runtime, path.basename(display)));
        waylandEnv.WAYLAND_DISPLAY = path.basename(display);
    }
    const configDir = path.join(dirs.config, APP_ID);
    const dataDir = path.join(dirs.data, APP_ID);
    const webviewRoot = path.join(dataDir, "webviews");
    return {
        root,
        dirs,
        configDir,
        configFile: path.join(configDir, "workspaces.json"),
        dataDir,
        webviewRoot,
        serviceDir: (id) => path.join(webviewRoot, id.replace(/[^A-Za-z0-9-]/g, "_")),
        env: {
            HOME: dirs.home,
            XDG_CONFIG_HOME: dirs.config,
            XDG_DATA_HOME: dirs.data,
            XDG_CACHE_HOME: dirs.cache,
            XDG_RUNTIME_DIR: dirs.runtime,
            // The hub's texts in English, whatever the machine's language (a test of another
            // language sets its own).
            LANGUAGE: "",
            LC_ALL: "",
            LC_MESSAGES: "C.UTF-8",
            ...waylandEnv,
        },
        writeConfig(config) {
            mkdirSync(configDir, { recursive: true });
            writeFileSync(this.configFile, JSON.stringify(config, null, 2));
        },
        readConfigText() {
            return readFileSync(this.configFile, "utf8");
        },
        // Makes a recording program the profile's default handler of http, https, mailto and tel
        // addresses, in place of a browser: what the program hands to the system's opener lands in
        // a log, one address a line, and nothing is opened.
        registerBrowser() {
            const log = path.join(root, "browser.log");
            const script = path.join(root, "browser.sh");
            writeFileSync(script, `#!/bin/sh\nfor uri in "$@"; do printf '%s\\n' "$uri" >> '${log}'; done\n`, { mode: 0o755 });
            const schemes = ["http", "https", "mailto", "tel"];
            const applications = path.join(dirs.data, "applications");
            mkdirSync(applications, { recursive: true });
            writeFileSync(path.join(applications, "e2e-browser.desktop"), [
                "[Desktop Entry]",
                "Type=Application",
                "Name=Recording browser",
                `Exec=${script} %u`,
                "NoDisplay=true",
                `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join("")}`,
                "",
            ].join("\n"));
            writeFileSync(path.join(dirs.config, "mimeapps.list"), [
                "[Default Applications]",
                ...schemes.map((s) => `x-scheme-handler/${s}=e2e-browser.desktop`),
                "",
            ].join("\n"));
            return {
                opened: () => {
                    try {
                        return readFileSync(log, "utf8").split("\n").filter(Boolean);
                    } catch {
                        return [];
                    }
                },
            };
        },
    };
}

// A complete, valid configuration holding the given services in one workspace "main" (or in the
// workspaces given). Idle times are an hour and the warm limit 3, so that nothing is hibernated
// behind a test's back; a test that wants other settings passes them.
export function testConfig(services, { workspaces, activeServiceId, resource = {}, launchServicesOnStart = false } = {}) {
    const spaces = workspaces || [{ id: "main", name: "Main", color: "#2f6fed" }];
    const list = services.map((s, index) => ({
        id: s.id,
        workspaceId: s.workspaceId || spaces[0].id,
        name: s.name || s.id,
        url: s.url,
        iconText: s.iconText || s.id.slice(0, 2).toUpperCase(),
        color: s.color || "#5865f2",
        unreadCount: s.unreadCount || 0,
        sortOrder: s.sortOrder ?? index,
        hibernation: { suspendAfterSeconds: s.suspendAfterSeconds || 3600, keepWarm: Boolean(s.keepWarm) },
    }));
    return {
        version: 1,
        activeWorkspaceId: spaces[0].id,
        activeServiceId: activeServiceId || list[0].id,
        workspaces: spaces,
        services: list,
        settings: {
            launchServicesOnStart,
            backgroundMode: true,
            resource: { globalSuspendAfterSeconds: 3600, warmServiceLimit: 3, destroyOnWorkspaceSwitch: false, ...resource },
            cloudSync: { enabled: false, endpoint: null, syncWorkspaceMetadataOnly: true },
            security: {
                localSessionBoundary: "one persistent WebView data directory per service instance",
                sensitiveDataPolicy: "do not serialize cookies, credentials, or session tokens to config or cloud sync",
            },
        },
    };
}
