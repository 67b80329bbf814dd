// A service's own proxy: the texts the hub takes and their stored form, the ones it refuses, and
// how preferences.json keeps them (a changed proxy is checked, one the file holds is kept).

#include "config/config_files.h"
#include "config/defaults.h"
#include "config/proxy.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

struct ProxyCase {
    const char* name;
    const char* text;
    const char* stored; // null: refused with `message`
    const char* message = nullptr;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ProxyText : public ::testing::TestWithParam<ProxyCase> { };

TEST_P(ProxyText, IsStoredNormalisedOrRefusedWithItsReason)
{
    auto proxy = normalized_proxy(GetParam().text, "mail");
    if (GetParam().stored) {
        ASSERT_TRUE(proxy) << proxy.error();
        EXPECT_EQ(*proxy, GetParam().stored);
    } else {
        ASSERT_FALSE(proxy) << *proxy;
        EXPECT_EQ(proxy.error(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ProxyText,
    ::testing::Values(ProxyCase { "system", "", "" }, ProxyCase { "none", "none", "none" },
        ProxyCase { "http", "http://proxy.example:3128", "http://proxy.example:3128" },
        ProxyCase { "upper_case_and_slash", "HTTP://Proxy.Example:3128/", "http://proxy.example:3128" },
        ProxyCase { "default_ports", "https://p.example", "https://p.example:443" },
        ProxyCase { "socks", "socks://127.0.0.1", "socks://127.0.0.1:1080" },
        ProxyCase { "socks5_ipv6", "socks5://[::1]:9050", "socks5://[::1]:9050" },
        ProxyCase { "no_scheme", "proxy.example:3128", nullptr,
            "the proxy 'proxy.example:3128' of service 'mail' is not a proxy address (such as "
            "http://proxy.example:3128) or 'none'" },
        ProxyCase { "other_scheme", "ftp://proxy.example", nullptr,
            "the proxy 'ftp://proxy.example' of service 'mail' has the scheme 'ftp': use http, https, socks or "
            "socks5" },
        // The password is never repeated, not even in the message.
        ProxyCase { "credentials", "http://me:secret@proxy.example:3128", nullptr,
            "the proxy of service 'mail' holds a user name or password, which would be stored in the clear" },
        ProxyCase { "credentials_without_scheme", "me:secret@proxy.example:3128", nullptr,
            "the proxy of service 'mail' holds a user name or password, which would be stored in the clear" },
        ProxyCase { "path", "http://proxy.example:3128/pac", nullptr,
            "the proxy 'http://proxy.example:3128/pac' of service 'mail' holds more than a host and a port" },
        ProxyCase { "no_host", "http://:3128", nullptr, "the proxy 'http://:3128' of service 'mail' names no host" },
        ProxyCase {
            "space", "http://pro xy:1", nullptr, "the proxy of service 'mail' holds a space or a control character" },
        ProxyCase { "bad_host_chars", "http://pro_xy:1", nullptr,
            "the proxy 'http://pro_xy:1' of service 'mail' has a malformed host" },
        ProxyCase { "port_zero", "http://p:0", nullptr,
            "the proxy 'http://p:0' of service 'mail' has the port '0', not one of 1 to 65535" },
        ProxyCase { "port_too_big", "http://p:65536", nullptr,
            "the proxy 'http://p:65536' of service 'mail' has the port '65536', not one of 1 to 65535" },
        ProxyCase { "ipv6_unclosed", "http://[::1:80", nullptr,
            "the proxy 'http://[::1:80' of service 'mail' has a malformed host" },
        ProxyCase { "None_is_exact", "None", nullptr,
            "the proxy 'None' of service 'mail' is not a proxy address (such as http://proxy.example:3128) or "
            "'none'" }),
    [](const ::testing::TestParamInfo<ProxyCase>& param) { return std::string(param.param.name); });

class ProxyStorage : public ::testing::Test {
protected:
    ProxyStorage() { EXPECT_TRUE(save_config(paths, default_config())); }

    fs::path file() const { return paths.config_dir() / "preferences.json"; }
    std::string id() const { return default_config().services.front().id; }

    Result<Preferences> save_proxy(std::string proxy)
    {
        Preferences preferences;
        ServicePreferences service;
        service.id = id();
        service.proxy = std::move(proxy);
        preferences.services = { service };
        return save_preferences(paths, preferences);
    }

    testing::TempPaths paths;
};

TEST_F(ProxyStorage, AChangedProxyIsCheckedAndStoredNormalised)
{
    auto saved = save_proxy("SOCKS5://Tor.Example");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->services[0].proxy, "socks5://tor.example:1080");
    EXPECT_EQ(load_preferences(paths)->services[0].proxy, "socks5://tor.example:1080");

    auto refused = save_proxy("http://me:secret@p.example");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "invalid preferences: the proxy of service '" + id()
            + "' holds a user name or password, which would be stored in the clear");
    EXPECT_EQ(testing::read_bytes(file()).find("secret"), std::string::npos);
    EXPECT_EQ(load_preferences(paths)->services[0].proxy, "socks5://tor.example:1080");
}

TEST_F(ProxyStorage, AMalformedProxyInTheFileIsReadAndKeptThroughOtherChanges)
{
    fs::create_directories(paths.config_dir());
    testing::write_bytes(file(),
        R"({"version":1,"doNotDisturb":false,"services":[{"id":")" + id()
            + R"(","permissions":[],"muted":false,"zoom":1,"userAgent":"","memoryLimitMiB":0,"proxy":"htp:/x"}]})");
    auto loaded = load_preferences(paths);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->services[0].proxy, "htp:/x");

    // Another change saves; the hand-written text stays for the user to mend.
    loaded->services[0].muted = true;
    auto saved = save_preferences(paths, *loaded);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(load_preferences(paths)->services[0].proxy, "htp:/x");
    EXPECT_TRUE(load_preferences(paths)->services[0].muted);
}

} // namespace
} // namespace corvane::config
