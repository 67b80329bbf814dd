// The user's choices as a service's webview is made with them: a proxy from preferences.json, and
// one the file holds that is no proxy, which leaves the service on the system's settings.

#include "config/config_files.h"
#include "services/preferences.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::services {
namespace {

using Mode = platform::ProxySettings::Mode;

TEST(WebviewPreferences, TheStoredProxyOrTheSystemsSettings)
{
    testing::TempPaths paths;
    std::filesystem::create_directories(paths.config_dir());
    auto entry = [](const char* id, const char* proxy) {
        return std::string(R"({"id":")") + id
            + R"(","permissions":[],"muted":false,"zoom":1,"userAgent":"","memoryLimitMiB":0,"proxy":")" + proxy
            + "\"}";
    };
    testing::write_bytes(paths.config_dir() / "preferences.json",
        R"({"version":1,"doNotDisturb":false,"services":[)" + entry("mail", "http://proxy.example:3128") + ","
            + entry("chat", "none") + "," + entry("news", "htp:/x") + "]}");

    EXPECT_EQ(webview_preferences(paths, "mail").proxy,
        (platform::ProxySettings { Mode::address, "http://proxy.example:3128" }));
    EXPECT_EQ(webview_preferences(paths, "chat").proxy.mode, Mode::none);
    EXPECT_EQ(webview_preferences(paths, "news").proxy, platform::ProxySettings {});
    EXPECT_EQ(webview_preferences(paths, "other").proxy, platform::ProxySettings {});
}

} // namespace
} // namespace corvane::services
