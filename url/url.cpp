// A URL parser that follows the web's URL parsing rules (the basic parser, without a base
// URL). Debian 12 packages no such parser for C++, and the hub must read addresses
// exactly as its web engine will, so it is written here, checked against the web
// platform's conformance data in the tests. Hosts go through ICU for IDNA.

#include "url/url.h"
#include "url/url_detail.h"

#include <cstddef>

namespace corvane::url {

using namespace detail;

namespace {

// The file scheme is special yet gets no value here. An empty optional compares unequal to every
// number, so parse_port keeps the port it read for a scheme without a default.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// "C:" or "C|": file URLs treat a first segment like this as a drive, not a folder.
bool is_windows_drive_letter(std::u32string_view text)
{
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// The overload above tests raw code points in the parser's buffer, this one path segments that are
// already encoded. The cast keeps bytes from 0x80 up from reaching the test as negative values.
bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0]))
        && (text[1] == ':' || text[1] == '|');
}

// Only "C:" is normalised; "C|" becomes "C:" when the parser takes it as a drive.
bool is_normalized_windows_drive_letter(std::string_view text)
{
    return is_windows_drive_letter(text) && text[1] == ':';
}

// A percent-encoded dot counts as a dot in either letter case, so "%2e" cannot slip past path
// shortening as an ordinary name.
bool is_single_dot_segment(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

// The length picks the possible spellings: 2 is "..", 4 is one plain and one encoded dot such as
// ".%2e" or "%2E.", and 6 is two encoded dots. Segments of other lengths are ordinary names.
bool is_double_dot_segment(std::string_view segment)
{
    if (segment.size() == 2)
        return segment == "..";
    if (segment.size() == 4)
        return (segment[0] == '.' && is_single_dot_segment(segment.substr(1)))
            || (is_single_dot_segment(segment.substr(0, 3)) && segment[3] == '.');
    if (segment.size() == 6)
        return is_single_dot_segment(segment.substr(0, 3)) && is_single_dot_segment(segment.substr(3));
    return false;
}

} // namespace

// The state machine of the basic URL parser. Each state reads the code point under the
// pointer; states that hand the code point on to the next state step the pointer back.
class UrlParser {
public:
    explicit UrlParser(std::u32string input)
        : m_input(std::move(input))
    {
    }

    Result<Url> run();

private:
    enum class State {
        scheme_start,
        scheme,
        special_authority_slashes,
        special_authority_ignore_slashes,
        path_or_authority,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    // Lies above the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a character
    // of the text.
    static constexpr char32_t s_eof = 0xFFFFFFFF;

    // An index outside the text on either side yields s_eof, so states may look ahead or read the
    // end without a bounds check of their own.
    char32_t at(std::ptrdiff_t index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_input.size() ? m_input[static_cast<std::size_t>(index)]
                                                                              : s_eof;
    }
    char32_t next() const { return at(m_pointer + 1); } // the first code point after the current one
    bool special() const { return m_special; }
    void shorten_path();
    Result<void> parse_port();
    Result<void> take_host();

    std::u32string m_input;
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::scheme_start;
    Url m_url;
    // Raw code points shared by the scheme, authority, host, port and file_host states. Each must
    // leave it empty when it hands on, or its text would leak into the next component.
    std::u32string m_buffer;
    std::string m_segment; // the path segment being read, already percent-encoded
    bool m_special = false; // whether the scheme is one of the six the web treats specially
    // Makes a later "@" part of the credentials and lets the authority state refuse an address
    // that has credentials but no host.
    bool m_at_sign_seen = false;
    // A colon within "[...]" belongs to an IPv6 address, so in "[::1]:81" only the last colon
    // starts the port.
    bool m_inside_brackets = false;
    // Stays set across further "@" signs: after the first colon, all remaining credentials go to
    // the password.
    bool m_password_token_seen = false;
};

void UrlParser::shorten_path()
{
    auto& path = m_url.m_path;
    if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
        return;
    if (!path.empty())
        path.pop_back();
}

Result<void> UrlParser::parse_port()
{
    if (m_buffer.empty())
        return {};
    std::uint32_t port = 0;
    for (char32_t digit : m_buffer) {
        port = port * 10 + (digit - '0');
        // Checking after every digit keeps the value at or below 655359 before it is refused, so
        // 32 bits cannot overflow however many digits follow.
        if (port > 65535)
            return fail("invalid port number");
    }
    auto port16 = static_cast<std::uint16_t>(port);
    if (default_port(m_url.m_scheme) == port16)
        m_url.m_port.reset();
    else
        m_url.m_port = port16;
    m_buffer.clear();
    return {};
}

// The buffer becomes the URL's host, opaque unless the scheme is special, and is emptied.
Result<void> UrlParser::take_host()
{
    auto host = parse_host(m_buffer, !special());
    if (!host)
        return fail(host.error());
    m_url.m_host = std::move(*host);
    m_buffer.clear();
    return {};
}

// Every state sees the code point at the pointer, and the loop then advances by one. A state that
// steps back therefore makes the next state read the same code point again. The result is moved
// out of the parser at the end, so this can run only once per object.
Result<Url> UrlParser::run()
{
    const auto size = static_cast<std::ptrdiff_t>(m_input.size());
    for (;; ++m_pointer) {
        const char32_t c = at(m_pointer);
        switch (m_state) {
        case State::scheme_start:
            // Empty input reads s_eof here and is refused along with text that starts with
            // anything but a letter.
            if (is_ascii_alpha(c)) {
                m_buffer.push_back(ascii_lower(c));
                m_state = State::scheme;
            } else
                return fail("relative URL without a base");
            break;

        case State::scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')
                m_buffer.push_back(ascii_lower(c));
            else if (c == ':') {
                m_url.m_scheme = encode_utf8(m_buffer);
                m_special = is_special_scheme(m_url.m_scheme);
                m_buffer.clear();
                // Must be tested before special(), since file is special too but its host may be
                // empty.
                if (m_url.m_scheme == "file")
                    m_state = State::file;
                else if (special())
                    m_state = State::special_authority_slashes;
                else if (next() == '/') {
                    m_state = State::path_or_authority;
                    ++m_pointer;
                } else {
                    m_url.m_opaque_path.emplace();
                    m_state = State::opaque_path;
                }
            } else {
                // No scheme after all: the text is relative, and there is nothing to
                // resolve it against.
                return fail("relative URL without a base");
            }
            break;

        // Together with the next state this accepts any number of slashes or backslashes, even
        // none: "https:h", "https:/h" and "https:\\h" all lead to the host "h".
        case State::special_authority_slashes:
            m_state = State::special_authority_ignore_slashes;
            if (c == '/' && next() == '/')
                ++m_pointer;
            else
                --m_pointer;
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                m_state = State::authority;
                --m_pointer;
            }
            break;

        case State::path_or_authority:
            if (c == '/')
                m_state = State::authority;
            else {
                m_state = State::path;
                --m_pointer;
            }
            break;

        // Whether text is credentials or host is known only at an "@" or at the end of the
        // authority, so it is buffered until then. At "@" the buffer becomes credentials; at a
        // delimiter the pointer goes back and the host state reads the buffered text afresh.
        case State::authority:
            if (c == '@') {
                // An earlier "@" turned out not to be the last one, so it is put back in encoded
                // form: "a@b@h" gives the user name "a%40b" and the host "h".
                if (m_at_sign_seen)
                    m_buffer.insert(0, U"%40");
                m_at_sign_seen = true;
                for (char32_t code_point : m_buffer) {
                    // Only the first colon separates user name from password; a later one is
                    // encoded into the password.
                    if (code_point == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(
                        m_password_token_seen ? m_url.m_password : m_url.m_username, code_point, EncodeSet::userinfo);
                }
                m_buffer.clear();
            } else if (c == s_eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (m_at_sign_seen && m_buffer.empty())
                    return fail("empty host");
                // Goes back to just before the buffered text, the extra 1 making up for the loop's
                // increment. With "ab" buffered from 8 and the delimiter at 10, the pointer
                // becomes 7 and the host state starts at 8. This needs one buffer entry per input
                // position.
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::host;
            } else
                m_buffer.push_back(c);
            break;

        case State::host:
            if (c == ':' && !m_inside_brackets) {
                if (m_buffer.empty())
                    return fail("empty host");
                if (auto host = take_host(); !host)
                    return fail(host.error());
                m_state = State::port;
            } else if (c == s_eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                --m_pointer;
                if (special() && m_buffer.empty())
                    return fail("empty host");
                if (auto host = take_host(); !host)
                    return fail(host.error());
                m_state = State::path_start;
            } else {
                if (c == '[')
                    m_inside_brackets = true;
                else if (c == ']')
                    m_inside_brackets = false;
                m_buffer.push_back(c);
            }
            break;

        case State::port:
            if (is_ascii_digit(c))
                m_buffer.push_back(c);
            else if (c == s_eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (auto port = parse_port(); !port)
                    return fail(port.error());
                m_state = State::path_start;
                --m_pointer;
            } else
                return fail("invalid port number");
            break;

        case State::file:
            m_url.m_host = std::string();
            if (c == '/' || c == '\\')
                m_state = State::file_slash;
            else {
                m_state = State::path;
                --m_pointer;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\')
                m_state = State::file_host;
            else {
                m_state = State::path;
                --m_pointer;
            }
            break;

        case State::file_host:
            if (c == s_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                // The delimiter is read again by the following state. For a drive that is the path
                // state, where the slash after "C:" completes the segment prepared here.
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    // "file://C:/x" names a drive, not a host: the letter starts the path.
                    m_segment = encode_utf8(m_buffer);
                    m_buffer.clear();
                    m_state = State::path;
                } else if (m_buffer.empty()) {
                    m_url.m_host = std::string();
                    m_state = State::path_start;
                } else {
                    // A file URL's scheme is special, so its host is never opaque.
                    if (auto host = take_host(); !host)
                        return fail(host.error());
                    if (m_url.m_host == "localhost")
                        m_url.m_host->clear();
                    m_state = State::path_start;
                }
            } else
                m_buffer.push_back(c);
            break;

        case State::path_start:
            if (special()) {
                m_state = State::path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            } else if (c == '?') {
                m_url.m_query.emplace();
                m_state = State::query;
            } else if (c == '#') {
                m_url.m_fragment.emplace();
                m_state = State::fragment;
            } else if (c != s_eof) {
                m_state = State::path;
                if (c != '/')
                    --m_pointer;
            }
            break;

        case State::path:
            if (c == s_eof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
                bool slash = c == '/' || (special() && c == '\\');
                if (is_double_dot_segment(m_segment)) {
                    shorten_path();
                    // A dot segment that ends the path leaves an empty segment so that the
                    // trailing slash survives: "/a/b/.." becomes "/a/". When a slash follows, the
                    // next segment supplies the ending, as in "/a/../b", which becomes "/b".
                    if (!slash)
                        m_url.m_path.emplace_back();
                } else if (is_single_dot_segment(m_segment)) {
                    if (!slash)
                        m_url.m_path.emplace_back();
                } else {
                    if (m_url.m_scheme == "file" && m_url.m_path.empty() && is_windows_drive_letter(m_segment))
                        m_segment[1] = ':';
                    m_url.m_path.push_back(std::move(m_segment));
                }
                // The segment may have been moved from, which leaves its content unspecified, or
                // may be a dot segment that was not stored.
                m_segment.clear();
                if (c == '?') {
                    m_url.m_query.emplace();
                    m_state = State::query;
                } else if (c == '#') {
                    m_url.m_fragment.emplace();
                    m_state = State::fragment;
                }
            } else
                append_percent_encoded(m_segment, c, EncodeSet::path);
            break;

        // Nothing is split at slashes and no dot segments are resolved here; the text runs on to
        // the first "?" or "#".
        case State::opaque_path:
            if (c == '?') {
                m_url.m_query.emplace();
                m_state = State::query;
            } else if (c == '#') {
                m_url.m_fragment.emplace();
                m_state = State::fragment;
            } else if (c == ' ') {
                // A space just before the query or fragment is escaped, so that the path
                // keeps it when the query or fragment is later removed.
                char32_t following = next();
                if (following == '?' || following == '#')
                    *m_url.m_opaque_path += "%20";
                else
                    m_url.m_opaque_path->push_back(' ');
            } else if (c != s_eof)
                append_percent_encoded(*m_url.m_opaque_path, c, EncodeSet::c0_control);
            break;

        case State::query:
            if (c == '#') {
                m_url.m_fragment.emplace();
                m_state = State::fragment;
            } else if (c != s_eof)
                append_percent_encoded(*m_url.m_query, c, special() ? EncodeSet::special_query : EncodeSet::query);
            break;

        case State::fragment:
            if (c != s_eof)
                append_percent_encoded(*m_url.m_fragment, c, EncodeSet::fragment);
            break;
        }
        // Tested after the switch so that the active state handles s_eof once and can finish its
        // component. If it stepped back, the pointer is below size again and the next state also
        // gets to see the end.
        if (m_pointer >= size)
            break;
    }
    return std::move(m_url);
}

Result<Url> parse_url(std::string_view input)
{
    auto text = decode_utf8(input);

    // Leading and trailing controls and spaces are dropped, tabs and newlines anywhere:
    // addresses pasted from documents often carry them.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] <= 0x20)
        ++begin;
    // Stops at begin, so blank input becomes empty text, which the parser refuses as relative.
    while (end > begin && text[end - 1] <= 0x20)
        --end;
    std::u32string cleaned;
    cleaned.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
            cleaned.push_back(text[i]);
    }
    return UrlParser(std::move(cleaned)).run();
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

std::string Url::scheme() const { return m_scheme; }

std::string Url::protocol() const { return m_scheme + ":"; }

std::string Url::username() const { return m_username; }

std::string Url::password() const { return m_password; }

// An absent host and an empty one look alike here; href tells them apart by writing "//" only when
// there is a host.
std::string Url::hostname() const { return m_host.value_or(std::string()); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string Url::host() const
{
    if (!m_host)
        return {};
    if (!m_port)
        return *m_host;
    return *m_host + ":" + std::to_string(*m_port);
}

// Each segment brings its own leading slash, so an empty last one shows as a trailing slash: the
// segments "a" and "" give "/a/".
std::string Url::pathname() const
{
    if (m_opaque_path)
        return *m_opaque_path;
    std::string out;
    for (const auto& segment : m_path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// A bare "?" yields an empty string here, and a bare "#" does so in hash(), while href still
// writes the sign because the component is present.
std::string Url::search() const { return m_query && !m_query->empty() ? "?" + *m_query : std::string(); }

std::string Url::hash() const { return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string(); }

std::string Url::href() const
{
    std::string out = m_scheme + ":";
    if (m_host) {
        out += "//";
        // A password without a user name still needs the "@" part and is written as ":p@".
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty())
                out += ":" + m_password;
            out.push_back('@');
        }
        out += host();
    } else if (!m_opaque_path && m_path.size() > 1 && m_path[0].empty()) {
        // Without this "/." a path starting with an empty segment would read back as a
        // host ("web+demo:/.//not-a-host/").
        out += "/.";
    }
    out += pathname();
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    return out;
}

std::string Url::origin() const
{
    if (m_scheme == "blob") {
        // A blob URL belongs to the origin of the page that made it, which its path names.
        auto inner = parse_url(pathname());
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https"))
            return inner->origin();
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" || m_scheme == "ftp") {
        std::string out = m_scheme + "://" + m_host.value_or(std::string());
        if (m_port)
            out += ":" + std::to_string(*m_port);
        return out;
    }
    return "null";
}

} // namespace corvane::url
