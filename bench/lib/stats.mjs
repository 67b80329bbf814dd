// Order statistics for the figures: medians to quote, the 95th percentile for latencies.

export function quantile(values, q) {
    if (!values.length) return null;
    const sorted = [...values].sort((a, b) => a - b);
    // Nearest rank: the smallest value with at least q of the values at or below it.
    const rank = Math.max(1, Math.ceil(q * sorted.length));
    return sorted[rank - 1];
}

export function median(values) {
    if (!values.length) return null;
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export const round1 = (x) => (x === null || x === undefined ? null : Math.round(x * 10) / 10);
