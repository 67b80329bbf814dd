// Waiting on a condition with a deadline, for the end-to-end tests. Nothing here sleeps for a fixed
// time to let something happen: every wait polls a condition and fails with a message naming what
// it waited for, and the last error the condition threw, once the deadline has passed.

export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls `check` until it returns a truthy value, and returns that value. An exception from `check`
// counts as "not yet" and is reported if the deadline passes.
export async function waitFor(what, check, { timeout = 15000, interval = 50 } = {}) {
    const deadline = Date.now() + timeout;
    let lastError;
    for (;;) {
        try {
            const value = await check();
            if (value)
                return value;
            lastError = undefined;
        } catch (error) {
            lastError = error;
        }
        if (Date.now() > deadline) {
            const cause = lastError ? `: ${lastError.message}` : "";
            throw new Error(`timed out after ${timeout} ms waiting for ${what}${cause}`);
        }
        await delay(interval);
    }
}

// Resolves or rejects as `promise` does, or rejects once `ms` have passed; the timer is cleared
// either way, so it keeps nothing waiting after the promise has settled.
export async function withTimeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
    });
    try {
        return await Promise.race([promise, timeout]);
    } finally {
        clearTimeout(timer);
    }
}

// For facts that can only be shown by something not happening (a blocked navigation, a frame that
// never loads): watches `happened` for the whole window and returns true if it ever became truthy.
// Tests pair every such check with a positive control that shows the same action succeeds when it
// is allowed, so a short window cannot pass by accident.
export async function staysFalse(happened, { window = 1500, interval = 50 } = {}) {
    const deadline = Date.now() + window;
    while (Date.now() <= deadline) {
        if (await happened())
            return false;
        await delay(interval);
    }
    return !(await happened());
}
