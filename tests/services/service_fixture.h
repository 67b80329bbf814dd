#pragma once

// A fake desktop with the main window and a private home folder, for the service commands.

#include "platform/fake/fake_platform.h"
#include "services/placement.h"
#include "services/runtime.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace corvane::services {

class ServiceTest : public ::testing::Test {
public:
    static ServiceLaunch launch(
        std::string id, std::string url = "https://mail.example/inbox", ServiceBounds bounds = { 240, 48, 940, 712 })
    {
        return { id, "Name of " + id, std::move(url), bounds };
    }

protected:
    ServiceTest()
    {
        fake.add_window("main");
        fake.set_home(scratch.path());
    }

    std::filesystem::path data_home() const { return scratch.path() / "data" / "app.corvane.Corvane"; }
    std::filesystem::path root() const { return data_home() / "webviews"; }

    // Opens the services in turn (each show hides the ones before), failing the test on error.
    void open(std::initializer_list<const char*> ids)
    {
        for (auto* id : ids) {
            auto shown = show_service_for_test(id);
            ASSERT_TRUE(shown) << shown.error();
        }
    }

    Result<ServiceRuntime> show_service_for_test(const std::string& id)
    {
        return show_service(fake, "main", launch(id));
    }

    bool visible(const char* label) const
    {
        auto* webview = fake.webview(label);
        return webview && webview->visible;
    }

    static unsigned mode_of(const std::filesystem::path& path)
    {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }

    testing::ScratchDir scratch;
    platform::FakePlatform fake;
};

} // namespace corvane::services
