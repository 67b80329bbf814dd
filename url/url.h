#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::url {

// An absolute URL as the web's URL parsing rules produce it. The accessors give the
// serialised components in the same form a browser's URL object shows them, so that an
// address typed into the hub reads back the way the web engine will treat it.
//
// Plain value; immutable once parse_url has built it. Safe to share between threads.
struct Url {
public:
    std::string href() const; // the whole serialisation
    std::string protocol() const; // scheme followed by ':'
    std::string scheme() const; // lower case, without ':'
    std::string username() const;
    std::string password() const;
    std::string host() const; // hostname, then ':' and the port when there is one
    std::string hostname() const; // IPv6 addresses keep their brackets
    std::string port() const; // empty when absent or the scheme's default
    std::string pathname() const;
    std::string search() const; // '?' and the query, or empty when the query is empty
    std::string hash() const; // '#' and the fragment, or empty when the fragment is empty
    std::string origin() const; // ASCII serialisation; "null" for opaque origins

    bool has_host() const { return m_host.has_value(); }
    bool has_opaque_path() const { return m_opaque_path.has_value(); }
    bool is_special() const;

    bool operator==(const Url&) const = default;

private:
    friend class UrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host; // serialised host; absent for hostless URLs
    std::optional<std::uint16_t> m_port; // absent when missing or equal to the default port
    std::vector<std::string> m_path; // segments, already percent-encoded
    std::optional<std::string> m_opaque_path; // set instead of m_path for URLs such as "mailto:x"
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// Parses an absolute URL; there is no base URL to resolve a relative one against. Takes
// any bytes: invalid UTF-8 reads as U+FFFD. On failure the message is exactly one of
// "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid international domain name" or
// "invalid domain character".
Result<Url> parse_url(std::string_view input);

// Turns a domain into the ASCII form a browser uses for it. ASCII names are only
// lower-cased; others go through IDNA (UTS #46: nontransitional, joiner and bidi checks on,
// no STD3 rules, no DNS length limits). The result must be non-empty and hold no character
// that a host cannot contain, such as '%', '/' or a space. Takes UTF-8; invalid UTF-8 fails.
// The message on failure names the problem for a person; callers that need a fixed text
// map it themselves.
Result<std::string> domain_to_ascii(std::string_view domain);

} // namespace corvane::url
