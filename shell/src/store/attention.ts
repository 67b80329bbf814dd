import { COUNT_SAVE_MS, recordedDecision, sameQuestion, TitleReadings, withDecision, withoutDecision } from "../attention";
import type { DoNotDisturbChanged, PermissionRequest, ServiceTitleChanged } from "../host_api";
import { withServicePreferences } from "../preferences";
import { serviceById } from "../selectors";
import { readUnread, type UnreadReading } from "../unread";
import type { ActivitySource } from "../types";
import type { HostCalls } from "./host_calls";
import type { Lifecycle } from "./lifecycle";
import type { Persistence } from "./persistence";
import type { ShellStore } from "./store";

// What services ask of the user's attention beyond their page: titles and the unread counts
// read from them, activity without a number, notifications and their clicks, permission
// prompts and the decisions, mute and do-not-disturb. Owns `titles`, `activity` and `prompts`;
// the decisions, mute and do-not-disturb live in the preferences (saved by persistence).

export interface Attention {
    titleChanged(event: ServiceTitleChanged): void;
    serviceNotified(id: string): void;
    notificationClicked(id: string): void;
    permissionRequested(request: PermissionRequest): void;
    doNotDisturbChanged(event: DoNotDisturbChanged): void;
    // The open of a service shows the user what its notification announced.
    seen(id: string): void;
    // A removed service's title goes with it.
    forget(id: string): void;
    dispose(): void;
    actions: AttentionActions;
}

export interface AttentionActions {
    // The user's answer to a prompt: remembered for the service first (the host reads the file
    // when the page next shows a notification), then given to every waiting request that asks
    // the same.
    answerPrompt(prompt: PermissionRequest, allow: boolean): Promise<void>;
    forgetPermission(id: string, kind: string): Promise<boolean>;
    setMuted(id: string, muted: boolean): Promise<boolean>;
    setDoNotDisturb(doNotDisturb: boolean): Promise<boolean>;
}

export function createAttention(
    store: ShellStore,
    host: HostCalls,
    persistence: Persistence,
    lifecycle: Lifecycle,
): Attention {
    const clock = store.clock;
    const write = store.writer("titles", "activity", "prompts");
    const readings = new TitleReadings(clock, applyReading);
    let countSave: unknown = undefined;

    // ----- titles and unread counts -------------------------------------------------------

    // Only titles of services in the configuration are kept; the text is already capped and is
    // only ever drawn as text.
    function titleChanged({ id, title }: ServiceTitleChanged): void {
        if (!serviceById(store.state.config, id)) return;
        const titles = store.state.titles;
        if (titles.get(id) === title) return;
        write({ titles: new Map(titles).set(id, title) });
        // A page has no title while it loads; that says nothing about its unread items.
        if (title.trim() !== "") readings.seen(id, readUnread(title));
    }

    // A count read from the title becomes the service's unreadCount: the badge follows at once,
    // and the file with the next coalesced save. Activity without a number leaves the count at 0.
    function applyReading(id: string, reading: UnreadReading): void {
        const service = serviceById(store.state.config, id);
        if (!service) return;
        const count = reading === "activity" ? 0 : reading;
        if (reading === "activity") markActivity(id, "title");
        else clearActivity(id, "title");
        if (count > 0) clearActivity(id, "notification");
        if (service.unreadCount === count) return;
        store.setUnreadCount(id, count);
        persistence.updateBadge().catch(() => {});
        scheduleCountSave();
    }

    function scheduleCountSave(): void {
        if (countSave !== undefined) return;
        countSave = clock.setTimeout(() => {
            countSave = undefined;
            void persistence.saveConfig();
        }, COUNT_SAVE_MS);
    }

    // ----- activity and notifications -----------------------------------------------------

    function markActivity(id: string, source: ActivitySource): void {
        const activity = store.state.activity;
        if (activity.has(id)) return;
        write({ activity: new Map(activity).set(id, source) });
    }

    function clearActivity(id: string, source: ActivitySource): void {
        const activity = store.state.activity;
        if (activity.get(id) !== source) return;
        const next = new Map(activity);
        next.delete(id);
        write({ activity: next });
    }

    // ----- permissions --------------------------------------------------------------------

    function sendAnswer(request: PermissionRequest, allow: boolean): void {
        // A request whose page has gone (hibernated, closed) cannot be answered; the decision
        // is kept all the same.
        host.send("answer_permission", { id: request.id, requestId: request.requestId, allow });
    }

    return {
        titleChanged,
        // A service's notification (allowed, whether or not it reached the desktop) marks
        // activity when there is no count to show.
        serviceNotified(id) {
            const service = serviceById(store.state.config, id);
            if (service && service.unreadCount === 0) markActivity(id, "notification");
        },
        // The user clicked a service's notification on the desktop: the hub shows that service.
        notificationClicked(id) {
            const service = serviceById(store.state.config, id);
            if (service) void lifecycle.openService(service);
        },
        // A service page asks for a permission the host found no decision for. A decision the
        // page already holds (its save may not have reached the file) answers at once;
        // otherwise the prompt waits for the user.
        permissionRequested(request) {
            if (!serviceById(store.state.config, request.id)) {
                sendAnswer(request, false);
                return;
            }
            const decided = recordedDecision(store.state.preferences, request.id, request.kind);
            if (decided) {
                sendAnswer(request, decided === "allow");
                return;
            }
            write({ prompts: [...store.state.prompts, request] });
        },
        // Do-not-disturb switched from the tray: the host has saved it already.
        doNotDisturbChanged({ doNotDisturb }) {
            persistence.savedByHost((preferences) => ({ ...preferences, doNotDisturb }));
        },
        seen(id) {
            clearActivity(id, "notification");
        },
        forget(id) {
            if (!store.state.titles.has(id)) return;
            const titles = new Map(store.state.titles);
            titles.delete(id);
            write({ titles });
        },
        dispose() {
            readings.dispose();
            if (countSave !== undefined) clock.clearTimeout(countSave);
            countSave = undefined;
        },
        actions: {
            async answerPrompt(prompt, allow) {
                const answered = store.state.prompts.filter((p) => sameQuestion(p, prompt));
                if (!answered.some((p) => p.requestId === prompt.requestId)) answered.unshift(prompt);
                write({ prompts: store.state.prompts.filter((p) => !sameQuestion(p, prompt)) });
                await persistence.updatePreferences((preferences) => withDecision(preferences, prompt.id, prompt.kind, allow));
                for (const request of answered) sendAnswer(request, allow);
            },
            forgetPermission(id, kind) {
                return persistence.updatePreferences((preferences) => withoutDecision(preferences, id, kind));
            },
            setMuted(id, muted) {
                return persistence.updatePreferences((preferences) =>
                    withServicePreferences(preferences, id, (s) => ({ ...s, muted })),
                );
            },
            setDoNotDisturb(doNotDisturb) {
                return persistence.updatePreferences((preferences) => ({ ...preferences, doNotDisturb }));
            },
        },
    };
}
