#pragma once

// Spacing out what changes faster than anyone needs to hear of it. A service page may change its
// title a thousand times a second; passed on each time, every change would redraw the shell page
// and could send the launcher badge over the session bus. The first change is passed on at once,
// later ones at most once per interval, and the last value is always passed on, at the end of
// the interval in which it came. UI thread only.

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

using PacingClock = std::chrono::steady_clock;

// How often a service's title reaches the shell page, and the badge the desktop, at most. Each
// title the shell page receives costs its web process some 25 to 40 ms of processor time (the
// count, a redraw, the badge call), measured under a title flood: at four a second that alone
// was a tenth of a core, so a title goes at most once a second. A single change still goes at
// once; only a page that changes its title again within the second waits for the rest of it.
inline constexpr std::chrono::milliseconds title_interval { 1000 };
inline constexpr std::chrono::milliseconds badge_interval { 250 };

// Whether a value equal to the last one passed on is passed on again.
enum class Repeats { pass, skip };

// The decision for one value. Pure: the caller says what time it is and keeps the timer, so
// that a test can run it on a clock of its own.
template <class Value> class Pacer {
public:
    struct Offer {
        bool pass_now = false;
        // When held with no wake-up pending: when the caller is to call due().
        std::optional<PacingClock::time_point> wake_at;
    };

    explicit Pacer(std::chrono::milliseconds interval, Repeats repeats = Repeats::pass)
        : m_interval(interval)
        , m_repeats(repeats)
    {
    }

    // A new value at `now`: pass it on now (the caller then does), or hold it for due().
    Offer offer(Value value, PacingClock::time_point now)
    {
        if (m_waking) {
            m_held = std::move(value);
            return {};
        }
        if (m_last_pass && now - *m_last_pass < m_interval) {
            m_held = std::move(value);
            m_waking = true;
            return { false, *m_last_pass + m_interval };
        }
        if (m_repeats == Repeats::skip && repeats_last(value))
            return {};
        m_last_pass = now;
        m_last_value = std::move(value);
        return { true, std::nullopt };
    }

    // The wake-up asked for: the held value to pass on now, if there is one to pass.
    std::optional<Value> due(PacingClock::time_point now)
    {
        m_waking = false;
        if (!m_held)
            return std::nullopt;
        auto value = std::move(*m_held);
        m_held.reset();
        if (m_repeats == Repeats::skip && repeats_last(value))
            return std::nullopt;
        m_last_pass = now;
        m_last_value = value;
        return value;
    }

    // The value last passed on did not arrive: the next one goes however it compares.
    void forget() { m_last_value.reset(); }

    // Nothing held and its interval over: the next value goes at once, as a new pacer's would
    // (for one that passes repeats, nothing else it keeps matters).
    bool idle(PacingClock::time_point now) const
    {
        return !m_waking && (!m_last_pass || now - *m_last_pass >= m_interval);
    }

private:
    // Spelled out: with an optional Value, `m_last_value == value` would hold for an empty value
    // while nothing was passed on yet, and the first "no badge" would never be sent.
    bool repeats_last(const Value& value) const { return m_last_value.has_value() && *m_last_value == value; }

    std::chrono::milliseconds m_interval;
    Repeats m_repeats;
    std::optional<PacingClock::time_point> m_last_pass;
    std::optional<Value> m_last_value;
    std::optional<Value> m_held;
    bool m_waking = false;
};

// The pacers of one run of the hub: each service's title on its way to the shell page, and the
// launcher badge. Owned by the running host; its wake-ups hold it only weakly, so a wake-up
// after it is gone does nothing.
class Pacing : public std::enable_shared_from_this<Pacing> {
public:
    // Passes a service page's title (already capped) on to the shell page, paced per service.
    void title_changed(platform::Platform& platform, const std::string& service_id, std::string title);

    // Sets the badge of `window`'s application icon to `count` (none for 0 or less), paced and
    // only when it changes. A value passed on at once answers the platform's outcome; a held one
    // answers success, and a failure when it is passed on later has no one to tell. A shell page
    // loaded again after its process ended starts afresh: its first count goes out even when it
    // equals the last one, as the page's start-up says the whole count anew.
    Result<> set_badge(platform::Platform& platform, std::string_view window, std::optional<std::int64_t> count);

    // The services whose titles are being paced: those whose title changed within the last
    // interval or is held. A service that went quiet, was hibernated or removed leaves nothing.
    std::size_t paced_services() const { return m_titles.size(); }

private:
    std::map<std::string, Pacer<std::string>, std::less<>> m_titles;
    Pacer<std::optional<std::int64_t>> m_badge { badge_interval, Repeats::skip };
    std::string m_badge_window;
    unsigned m_badge_page = 0;
};

} // namespace corvane::host
