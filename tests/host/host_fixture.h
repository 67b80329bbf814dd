#pragma once

// A fake desktop with the main window (holding the shell page's webview) and a private home.

#include "platform/backend.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::host {

class HostTest : public ::testing::Test {
protected:
    HostTest()
    {
        fake.add_window("main");
        fake.set_home(scratch.path());
    }

    // A call as the shell page sends it, unless another webview or origin is given.
    static platform::Call call(
        std::string command, std::string args = "{}", std::string webview = "main", bool from_app_origin = true)
    {
        platform::Call made;
        made.command = std::move(command);
        made.args_json = std::move(args);
        made.webview_label = std::move(webview);
        made.window_label = "main";
        made.from_app_origin = from_app_origin;
        return made;
    }

    std::filesystem::path config_file() const
    {
        return scratch.path() / "config" / "app.corvane.Corvane" / "workspaces.json";
    }

    testing::ScratchDir scratch;
    platform::FakePlatform fake;
};

} // namespace corvane::host
