#include "host/assets.h"

#include "base/messages.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <utility>

namespace corvane::host {

namespace {

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

// Text types carry their charset: the page's files are UTF-8 and WebKit would otherwise
// guess from the bytes.
constexpr std::array s_content_types {
    ContentType { ".html", "text/html; charset=utf-8" },
    ContentType { ".js", "text/javascript; charset=utf-8" },
    ContentType { ".mjs", "text/javascript; charset=utf-8" },
    ContentType { ".css", "text/css; charset=utf-8" },
    ContentType { ".json", "application/json" },
    ContentType { ".map", "application/json" },
    ContentType { ".png", "image/png" },
    ContentType { ".svg", "image/svg+xml" },
    ContentType { ".ico", "image/x-icon" },
    ContentType { ".woff2", "font/woff2" },
};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    auto tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

Result<std::string> decompress(const platform::Asset& asset)
{
    std::string body(asset.size, '\0');
    size_t decoded_size = body.size();
    // An empty file compresses to a stream that still has to be decoded; BrotliDecoderDecompress
    // wants a non-null output pointer even for zero bytes.
    std::uint8_t empty = 0;
    auto* out = body.empty() ? &empty : reinterpret_cast<std::uint8_t*>(body.data());
    auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size, out);
    if (status != BROTLI_DECODER_RESULT_SUCCESS)
        return fail("failed to decompress asset '" + std::string(asset.path) + "': corrupt data");
    if (decoded_size != asset.size)
        return fail("failed to decompress asset '" + std::string(asset.path) + "': size mismatch");
    return body;
}

// The page's document names the language of the hub's texts in its root element (`lang`): the
// page shows its own texts in that language, and assistive technology reads them in it.
void set_document_language(std::string& html, std::string_view language)
{
    constexpr std::string_view root = "<html lang=\"en\">";
    auto at = html.find(root);
    bool plain = !language.empty() && language.size() <= 35 && std::ranges::all_of(language, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (at == std::string::npos || !plain)
        return;
    html.replace(at, root.size(), "<html lang=\"" + std::string(language) + "\">");
}

} // namespace

std::string_view content_type_for(std::string_view path)
{
    for (const auto& entry : s_content_types) {
        if (ends_with_ignoring_case(path, entry.extension))
            return entry.type;
    }
    return "application/octet-stream";
}

Result<ServedAsset> serve_asset(std::span<const platform::Asset> assets, std::string_view path)
{
    if (path.empty() || path == "/")
        path = "/index.html";
    auto found = std::lower_bound(assets.begin(), assets.end(), path,
        [](const platform::Asset& asset, std::string_view wanted) { return asset.path < wanted; });
    if (found == assets.end() || found->path != path)
        return fail("not found: '" + std::string(path) + "'");
    auto body = decompress(*found);
    if (!body)
        return std::unexpected(std::move(body.error()));
    ServedAsset served { std::string(content_type_for(path)), std::move(*body), {} };
    if (served.content_type.starts_with("text/html")) {
        served.content_security_policy = shell_content_security_policy;
        set_document_language(served.body, message_language());
    }
    return served;
}

} // namespace corvane::host
