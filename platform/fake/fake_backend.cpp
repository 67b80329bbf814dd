/*
 * Plays a whole application run on a FakePlatform: run() creates the windows, calls the setup step
 * and then the test's loop, all synchronously on the caller's thread. The command handler is
 * stored before setup, so deliver() works from then on.
 */
#include "platform/fake/fake_backend.h"

#include <utility>

namespace corvane::platform {

FakeBackend::FakeBackend(FakePlatform& platform)
    : m_platform(platform)
{
}

Result<int> FakeBackend::run(const AppDescription& description, SetupStep setup, CallHandler on_call)
{
    // Kept before the build error is looked at, so a test can read it after a failed build too.
    m_description = description;
    if (m_build_error)
        return fail(*m_build_error);
    m_on_call = std::move(on_call);
    m_platform.set_default_window_icon(description.default_window_icon);
    for (auto& window : description.windows)
        m_platform.add_window(window.label, window.visible);

    m_setup_ran = true;
    if (setup) {
        if (auto done = setup(m_platform); !done)
            return std::unexpected(done.error());
    }

    if (m_loop)
        return m_loop(*this);
    auto& exits = m_platform.exit_requests();
    // The first request decides: exits 3 and then 0 give 3.
    return exits.empty() ? 0 : exits.front();
}

void FakeBackend::fail_build(std::string error) { m_build_error = std::move(error); }

void FakeBackend::set_loop(Loop loop) { m_loop = std::move(loop); }

Result<std::string> FakeBackend::deliver(const Call& call)
{
    // True until run() has got past the build error.
    if (!m_on_call)
        return fail("no command handler is installed");
    return m_on_call(m_platform, call);
}

FakePlatform& FakeBackend::platform() { return m_platform; }

const std::optional<AppDescription>& FakeBackend::description() const { return m_description; }

bool FakeBackend::setup_ran() const { return m_setup_ran; }

} // namespace corvane::platform
