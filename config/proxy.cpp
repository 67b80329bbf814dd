/*
 * Turns the text of a proxy setting into one stored spelling, or refuses it with a message.
 * normalized_proxy screens the whole text first, then cuts it into scheme, host and port, judging
 * each piece with the small predicates above it. The screening has to come first, because later
 * messages quote the text. The checks look at spelling alone: no name is resolved and no
 * connection is tried.
 */
#include "config/proxy.h"

#include "base/messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace corvane::config {

namespace {

constexpr std::size_t s_max_proxy_length = 512;

// The name is in lower case because it is compared with lowered input. The port is kept as text
// because it is appended to the result as it stands.
struct Scheme {
    std::string_view name;
    std::string_view default_port;
};

// "socks" is the engine's word for trying SOCKS 5, then 4a, then 4.
constexpr std::array<Scheme, 4> s_schemes { Scheme { "http", "80" }, Scheme { "https", "443" },
    Scheme { "socks", "1080" }, Scheme { "socks5", "1080" } };

// The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
// which a plain char could give.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_name_host(std::string_view host)
{
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '-')
        return false;
    return std::all_of(
        host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

bool is_ipv6_host(std::string_view inside)
{
    return inside.find(':') != std::string_view::npos && std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
        return std::isxdigit(c) || c == ':' || c == '.';
    });
}

bool is_port(std::string_view port)
{
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow; 70000 gets
    // through here and fails the range test.
    if (port.empty() || port.size() > 5
        || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    std::uint32_t value = 0;
    for (char c : port)
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    return value >= 1 && value <= 65535;
}

} // namespace

Result<std::string> normalized_proxy(std::string_view text, std::string_view id)
{
    // Both values must leave before the parsing, which would refuse them for having no "://". The
    // match is exact, so "None" is treated as an address and refused.
    if (text.empty() || text == proxy_none)
        return std::string(text);
    const std::string service(id);
    if (text.size() > s_max_proxy_length)
        return fail(tr_format("the proxy of service '{id}' is longer than 512 bytes", { { "id", service } }));
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; }))
        return fail(
            tr_format("the proxy of service '{id}' holds a space or a control character", { { "id", service } }));
    // A user name or password is never repeated in a message, wherever in the text it sits.
    if (text.find('@') != std::string_view::npos)
        return fail(
            tr_format("the proxy of service '{id}' holds a user name or password, which would be stored in the clear",
                { { "id", service } }));
    // Quoting the text is allowed from here on, since control characters and user parts have been
    // turned away above.
    const std::string proxy(text);

    auto separator = text.find("://");
    if (separator == std::string_view::npos)
        return fail(tr_format("the proxy '{proxy}' of service '{id}' is not a proxy address (such as "
                              "http://proxy.example:3128) or 'none'",
            { { "proxy", proxy }, { "id", service } }));
    auto scheme = lowered(text.substr(0, separator));
    auto known = std::find_if(s_schemes.begin(), s_schemes.end(), [&](const Scheme& s) { return s.name == scheme; });
    if (known == s_schemes.end())
        return fail(tr_format(
            "the proxy '{proxy}' of service '{id}' has the scheme '{scheme}': use http, https, socks or socks5",
            { { "proxy", proxy }, { "id", service }, { "scheme", scheme } }));

    auto rest = text.substr(separator + 3);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (end != std::string_view::npos && rest.substr(end) != "/")
        return fail(tr_format("the proxy '{proxy}' of service '{id}' holds more than a host and a port",
            { { "proxy", proxy }, { "id", service } }));

    std::string_view host = authority;
    std::string_view port;
    // Brackets are handled apart because the address has colons of its own. For "[::1]:3128",
    // close is 4, the inside is "::1", the host keeps its brackets and the port is "3128".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || !is_ipv6_host(authority.substr(1, close - 1)))
            return fail(tr_format("the proxy '{proxy}' of service '{id}' has a malformed host",
                { { "proxy", proxy }, { "id", service } }));
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return fail(tr_format("the proxy '{proxy}' of service '{id}' has a malformed host",
                    { { "proxy", proxy }, { "id", service } }));
            port = after.substr(1);
            // A colon with nothing after it is refused, not given the default port.
            if (!is_port(port))
                return fail(
                    tr_format("the proxy '{proxy}' of service '{id}' has the port '{port}', not one of 1 to 65535",
                        { { "proxy", proxy }, { "id", service }, { "port", port } }));
        }
    } else {
        // Splitting at the last colon turns a bare "fe80::1" into host "fe80:" and port "1", and
        // is_name_host then refuses the host.
        if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!is_port(port))
                return fail(
                    tr_format("the proxy '{proxy}' of service '{id}' has the port '{port}', not one of 1 to 65535",
                        { { "proxy", proxy }, { "id", service }, { "port", port } }));
        }
        if (host.empty())
            return fail(tr_format(
                "the proxy '{proxy}' of service '{id}' names no host", { { "proxy", proxy }, { "id", service } }));
        if (!is_name_host(host))
            return fail(tr_format("the proxy '{proxy}' of service '{id}' has a malformed host",
                { { "proxy", proxy }, { "id", service } }));
    }
    return scheme + "://" + lowered(host) + ":" + std::string(port.empty() ? known->default_port : port);
}

} // namespace corvane::config
