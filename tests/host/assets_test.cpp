#include "host/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

// A small asset table built the way tools/embed_assets builds the real one: sorted by path,
// each file Brotli-compressed, with its decompressed size.
class AssetTable {
public:
    explicit AssetTable(std::vector<std::pair<std::string, std::string>> files)
    {
        std::sort(files.begin(), files.end());
        for (auto& [path, content] : files) {
            std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
            size_t size = compressed.size();
            EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size, compressed.data()));
            compressed.resize(size);
            m_entries.push_back({ path, content, std::move(compressed) });
        }
        for (const auto& entry : m_entries)
            m_assets.push_back({ entry.path, entry.compressed, entry.content.size() });
    }

    std::span<const platform::Asset> assets() const { return m_assets; }
    std::vector<platform::Asset>& mutable_assets() { return m_assets; }

private:
    struct Entry {
        std::string path;
        std::string content;
        std::vector<std::uint8_t> compressed;
    };
    std::vector<Entry> m_entries;
    std::vector<platform::Asset> m_assets;
};

AssetTable page_table()
{
    return AssetTable({
        { "/index.html", "<!doctype html><title>Corvane</title><script type=module src=/_app/main.js></script>" },
        { "/_app/main.js", std::string(5000, 'x') + "export const ready = true;" },
        { "/_app/style.css", "body { background: #141b2b; }" },
        { "/favicon.png", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16) },
        { "/empty.json", "" },
    });
}

TEST(ServeAsset, RootAndIndexServeTheEntryDocument)
{
    auto table = page_table();
    for (std::string_view path : { "/", "", "/index.html" }) {
        auto served = serve_asset(table.assets(), path);
        ASSERT_TRUE(served) << path << ": " << served.error();
        EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
        EXPECT_EQ(served->body.substr(0, 15), "<!doctype html>");
        EXPECT_EQ(served->content_security_policy, shell_content_security_policy);
    }
    // The policy belongs to the document; the files it loads need none.
    for (std::string_view path : { "/_app/main.js", "/_app/style.css", "/favicon.png" })
        EXPECT_EQ(serve_asset(table.assets(), path)->content_security_policy, "") << path;
}

TEST(ServeAsset, DecompressesEachFileToItsOriginalBytes)
{
    auto table = page_table();
    auto script = serve_asset(table.assets(), "/_app/main.js");
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(script->body, std::string(5000, 'x') + "export const ready = true;");
    EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");

    auto image = serve_asset(table.assets(), "/favicon.png");
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->body, std::string("\x89PNG\r\n\x1a\n\0\0binary", 16));
    EXPECT_EQ(image->content_type, "image/png");

    auto empty = serve_asset(table.assets(), "/empty.json");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->body, "");
}

class ServeAssetNotFound : public testing::TestWithParam<const char*> { };

TEST_P(ServeAssetNotFound, AnswersNotFoundWithoutTouchingTheFileSystem)
{
    auto table = page_table();
    auto served = serve_asset(table.assets(), GetParam());
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error(), std::string("not found: '") + GetParam() + "'");
}

INSTANTIATE_TEST_SUITE_P(Paths, ServeAssetNotFound,
    testing::Values("/missing.js", "/index", "/index.html/", "/_app", "/INDEX.HTML", "/../../etc/passwd", "/etc/passwd",
        "index.html", "/zzz"));

TEST(ServeAsset, EmptyTableFindsNothing)
{
    auto served = serve_asset({}, "/");
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error(), "not found: '/index.html'");
}

TEST(ServeAsset, CorruptEntriesAreErrorsNotTruncatedFiles)
{
    auto table = page_table();
    auto& assets = table.mutable_assets();
    auto script = std::find_if(assets.begin(), assets.end(), [](auto& a) { return a.path == "/_app/main.js"; });
    ASSERT_NE(script, assets.end());

    auto recorded_size = script->size;
    script->size = recorded_size + 1;
    auto too_long = serve_asset(table.assets(), "/_app/main.js");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "failed to decompress asset '/_app/main.js': size mismatch");

    script->size = recorded_size - 1;
    EXPECT_FALSE(serve_asset(table.assets(), "/_app/main.js"));

    script->size = recorded_size;
    script->compressed = script->compressed.first(script->compressed.size() / 2);
    auto truncated = serve_asset(table.assets(), "/_app/main.js");
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), "failed to decompress asset '/_app/main.js': corrupt data");
}

struct TypeCase {
    const char* path;
    const char* type;
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.path; }

class ContentType : public testing::TestWithParam<TypeCase> { };

TEST_P(ContentType, FollowsTheExtension) { EXPECT_EQ(content_type_for(GetParam().path), GetParam().type); }

INSTANTIATE_TEST_SUITE_P(Extensions, ContentType,
    testing::Values(TypeCase { "/index.html", "text/html; charset=utf-8" },
        TypeCase { "/_app/a.js", "text/javascript; charset=utf-8" },
        TypeCase { "/_app/a.mjs", "text/javascript; charset=utf-8" },
        TypeCase { "/_app/a.css", "text/css; charset=utf-8" }, TypeCase { "/data.json", "application/json" },
        TypeCase { "/_app/a.js.map", "application/json" }, TypeCase { "/favicon.png", "image/png" },
        TypeCase { "/logo.svg", "image/svg+xml" }, TypeCase { "/favicon.ico", "image/x-icon" },
        TypeCase { "/font.woff2", "font/woff2" }, TypeCase { "/LOGO.PNG", "image/png" },
        TypeCase { "/readme", "application/octet-stream" }, TypeCase { "/a.html.txt", "application/octet-stream" }),
    [](const testing::TestParamInfo<TypeCase>& case_info) {
        std::string name;
        for (char c : std::string(case_info.param.path))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
} // namespace corvane::host
