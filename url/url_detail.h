#pragma once

// Pieces of the URL parser shared between its source files. Not part of the public
// interface: include url/url.h instead.

#include "base/result.h"
#include "base/utf8.h"

#include <expected>
#include <string>
#include <string_view>

namespace corvane::url::detail {

// Decodes UTF-8 the way browsers do: every maximal invalid subsequence becomes one U+FFFD,
// so any byte string yields a valid sequence of Unicode scalar values.
std::u32string decode_utf8(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

// The sets of code points that each URL component writes as %XX escapes of their UTF-8
// bytes. Each set contains the one before it, except fragment, which only extends c0_control.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// Replaces every "%XX" with its byte; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Code points that may not appear in any host, and the wider set that may not appear in a
// domain (it adds '%', the C0 controls and DEL).
bool is_forbidden_host_code_point(char32_t c);
inline bool is_forbidden_domain_code_point(char32_t c)
{
    return is_forbidden_host_code_point(c) || c == '%' || c <= 0x1F || c == 0x7F;
}

// The browser's domain to ASCII step: ASCII names are lower-cased, others go through
// UTS #46; the result must be non-empty and free of characters that cannot be in a host.
struct DomainError {
    enum class Kind { idna, forbidden_code_point };
    Kind kind;
    std::string message;
};
std::expected<std::string, DomainError> parse_domain(std::string_view domain);

// Parses the host part of a URL and returns it serialised (IPv6 in brackets, IPv4 as four
// decimals, domains in their ASCII form, opaque hosts percent-encoded). `opaque` is true
// for schemes the web does not treat specially, whose hosts are kept nearly verbatim.
// The failure texts are the ones parse_url reports.
Result<std::string> parse_host(std::u32string_view input, bool opaque);

} // namespace corvane::url::detail
