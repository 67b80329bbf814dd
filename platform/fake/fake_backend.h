#pragma once

// A backend for start-up tests: it "builds" the application on a FakePlatform (one window per
// window of the description, each with its own webview), runs the setup step, then runs the
// test's event loop, which may deliver calls to the command handler, and answers its exit code.

#include "platform/backend.h"
#include "platform/fake/fake_platform.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane::platform {

class FakeBackend final : public Backend {
public:
    // The event loop: runs after a successful setup step and answers the exit code.
    using Loop = std::function<int(FakeBackend&)>;

    explicit FakeBackend(FakePlatform& platform);

    // Backend
    Result<int> run(const AppDescription& description, SetupStep setup, CallHandler on_call) override;

    // Makes building fail with this error: no window is created and setup does not run.
    void fail_build(std::string error);
    // Without a loop, run() ends as soon as setup succeeded, with the first requested exit
    // code or 0.
    void set_loop(Loop loop);

    // Inside the loop: hands a call to the command handler as the bridge would.
    Result<std::string> deliver(const Call& call);

    FakePlatform& platform();
    // The description that run() was given, once it was called.
    const std::optional<AppDescription>& description() const;
    bool setup_ran() const;

private:
    FakePlatform& m_platform;
    std::optional<std::string> m_build_error;
    Loop m_loop;
    CallHandler m_on_call;
    std::optional<AppDescription> m_description;
    bool m_setup_ran = false;
};

} // namespace corvane::platform
