#include "host/pacing.h"

#include "host/bridge.h"

namespace corvane::host {

namespace {

// Calls `then` with the pacing at `at`, if it still exists then.
template <class Then>
void wake_at(platform::Platform& platform, const std::shared_ptr<Pacing>& pacing, PacingClock::time_point at, Then then)
{
    auto delay = std::chrono::ceil<std::chrono::milliseconds>(at - platform.now());
    platform.run_later(std::max(delay, std::chrono::milliseconds(0)),
        [weak = std::weak_ptr<Pacing>(pacing), &platform, then = std::move(then)] {
            if (auto alive = weak.lock())
                then(*alive, platform);
        });
}

} // namespace

void Pacing::title_changed(platform::Platform& platform, const std::string& service_id, std::string title)
{
    // A pacer that has nothing held and whose interval is over decides as a new one would, so it
    // is let go: the map holds the services heard from in the last second, not every service
    // the session ever saw.
    auto now = platform.now();
    std::erase_if(m_titles, [now](const auto& entry) { return entry.second.idle(now); });
    auto found = m_titles.find(service_id);
    if (found == m_titles.end())
        found = m_titles.emplace(service_id, Pacer<std::string>(title_interval)).first;
    auto offer = found->second.offer(title, now);
    if (offer.pass_now)
        (void)emit(platform, ServiceTitleChanged { service_id, std::move(title) });
    if (offer.wake_at) {
        wake_at(platform, shared_from_this(), *offer.wake_at, [service_id](Pacing& pacing, platform::Platform& at) {
            auto pacer = pacing.m_titles.find(service_id);
            if (pacer == pacing.m_titles.end())
                return;
            if (auto due = pacer->second.due(at.now()))
                (void)emit(at, ServiceTitleChanged { service_id, std::move(*due) });
        });
    }
}

Result<> Pacing::set_badge(platform::Platform& platform, std::string_view window, std::optional<std::int64_t> count)
{
    m_badge_window = window;
    if (auto page = platform.shell_page_restarts(); page != m_badge_page) {
        m_badge_page = page;
        m_badge.forget();
    }
    auto offer = m_badge.offer(count, platform.now());
    if (offer.wake_at) {
        wake_at(platform, shared_from_this(), *offer.wake_at, [](Pacing& pacing, platform::Platform& at) {
            auto due = pacing.m_badge.due(at.now());
            if (due && !at.windows().set_badge(pacing.m_badge_window, *due))
                pacing.m_badge.forget();
        });
    }
    if (!offer.pass_now)
        return {};
    auto set = platform.windows().set_badge(window, count);
    if (!set)
        m_badge.forget();
    return set;
}

} // namespace corvane::host
