#pragma once

// The contract every desktop backend keeps, written once and run against each backend: the
// in-memory fake here, the GTK backend under Xvfb in its own test program. A backend takes
// part by providing a harness (how to make a fresh platform with one window, and how to look
// at what the seam itself does not report) and instantiating the suite:
//
//     INSTANTIATE_TEST_SUITE_P(Gtk, PlatformContract,
//         ::testing::Values(ContractBackend { "gtk", [] { return make_gtk_harness(); } }),
//         contract_backend_name);

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane::testing {

// What a test can see of a webview beyond the seam's own answers.
struct WebviewObservation {
    bool visible = false;
    std::string url;
    platform::LogicalPosition position;
    platform::LogicalSize size;
};

class ContractHarness {
public:
    virtual ~ContractHarness() = default;

    // A platform with exactly one window, visible, labelled window_label(), holding its own
    // webview under the same label, and path resolution pointing at a private folder.
    virtual platform::Platform& platform() = 0;
    virtual std::string window_label() const { return "main"; }
    // A folder the suite may put webview data directories in; it exists.
    virtual std::filesystem::path scratch() const = 0;
    // An address a new webview may start at. Only loopback addresses are allowed in tests.
    virtual std::string start_url() const { return "http://127.0.0.1:9/"; }

    // The state of a webview, or none when there is no webview with that label.
    virtual std::optional<WebviewObservation> observe(std::string_view label) = 0;
    // Lets the backend finish work it queued (the GTK backend runs its main loop here).
    virtual void settle() { }
    // Delivers a close request to a window as the user's close button would, and answers
    // whether the window closed. None when the backend cannot simulate one.
    virtual std::optional<bool> request_close(std::string_view) { return std::nullopt; }
    // Lets the backend work until `done` holds or a time limit passes; answers done().
    virtual bool wait_until(const std::function<bool()>& done)
    {
        settle();
        return done();
    }

    // What a service page does on its own, in the child webview `label` (made at start_url()):
    // the real backend has the page's script do it, the fake raises the event its page would.
    // The page asks for the user's location.
    virtual void page_asks_for_location(std::string_view label) = 0;
    // The page shows a notification (its origin was allowed to: preferences.notifications).
    virtual void page_notifies(std::string_view label, const std::string& title, const std::string& body) = 0;
    // The page downloads a small file the server offers under `name`.
    virtual void page_downloads(std::string_view label, const std::string& name) = 0;
};

struct ContractBackend {
    std::string name;
    std::function<std::unique_ptr<ContractHarness>()> make;
};

inline void PrintTo(const ContractBackend& backend, std::ostream* out) { *out << backend.name; }

inline std::string contract_backend_name(const ::testing::TestParamInfo<ContractBackend>& info)
{
    return info.param.name;
}

class PlatformContract : public ::testing::TestWithParam<ContractBackend> {
protected:
    void SetUp() override { m_harness = GetParam().make(); }

    ContractHarness& harness() { return *m_harness; }
    platform::Platform& platform() { return m_harness->platform(); }
    // Settings for a child of the harness's window.
    platform::ChildWebview child(std::string label);

private:
    std::unique_ptr<ContractHarness> m_harness;
};

} // namespace corvane::testing
