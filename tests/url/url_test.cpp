#include "tests/support/mini_json.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace corvane::url {
namespace {

using testing::JsonValue;

const std::string s_data_dir = CORVANE_URL_TESTDATA;

// Control characters and non-ASCII bytes written as \xNN, so that failure output can be read.
std::string printable(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char raw : text) {
        auto c = static_cast<unsigned char>(raw);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

// A test name from a case number and its input: letters and digits kept, the rest '_'.
std::string case_name(std::size_t index, std::string_view input)
{
    std::string name = "i" + std::to_string(index);
    if (!input.empty())
        name.push_back('_');
    for (char c : input.substr(0, 40)) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name.push_back(keep ? c : '_');
    }
    return name;
}

using Accessor = std::string (Url::*)() const;

const std::vector<std::pair<std::string, Accessor>>& components()
{
    static const std::vector<std::pair<std::string, Accessor>> table = {
        { "href", &Url::href },
        { "origin", &Url::origin },
        { "protocol", &Url::protocol },
        { "username", &Url::username },
        { "password", &Url::password },
        { "host", &Url::host },
        { "hostname", &Url::hostname },
        { "port", &Url::port },
        { "pathname", &Url::pathname },
        { "search", &Url::search },
        { "hash", &Url::hash },
    };
    return table;
}

// ---------------------------------------------------------------------------------------
// The web platform's URL conformance cases that parse without a base.

struct UrlCase {
    std::size_t index = 0;
    std::string input;
    bool failure = false;
    std::vector<std::pair<std::string, std::string>> expected; // component name, value
    std::string load_error; // set when the data file could not be read
};

std::vector<UrlCase> load_url_cases()
{
    std::vector<UrlCase> cases;
    try {
        auto document = testing::read_json_file(s_data_dir + "/urltestdata.json");
        for (std::size_t i = 0; i < document.array.size(); ++i) {
            const JsonValue& entry = document.array[i];
            if (!entry.is_object())
                continue; // comments
            const JsonValue* base = entry.find("base");
            if (!base || !base->is_null())
                continue;
            UrlCase test;
            test.index = i;
            test.input = entry.find("input")->string;
            if (const JsonValue* failure = entry.find("failure"))
                test.failure = failure->boolean;
            for (const auto& [name, accessor] : components()) {
                if (const JsonValue* value = entry.find(name); value && value->is_string())
                    test.expected.emplace_back(name, value->string);
            }
            cases.push_back(std::move(test));
        }
    } catch (const std::exception& error) {
        cases.clear();
        UrlCase broken;
        broken.load_error = error.what();
        cases.push_back(broken);
    }
    return cases;
}

const std::vector<UrlCase>& url_cases()
{
    static const std::vector<UrlCase> cases = load_url_cases();
    return cases;
}

void PrintTo(const UrlCase& test, std::ostream* out) { *out << printable(test.input); }

class UrlConformance : public ::testing::TestWithParam<UrlCase> { };

TEST_P(UrlConformance, MatchesExpectedParse)
{
    const UrlCase& test = GetParam();
    ASSERT_TRUE(test.load_error.empty()) << test.load_error;
    SCOPED_TRACE("input: " + printable(test.input));
    auto url = parse_url(test.input);
    if (test.failure) {
        EXPECT_FALSE(url) << "parsed as " << printable(url->href());
        return;
    }
    ASSERT_TRUE(url) << "failed with: " << url.error();
    for (const auto& [name, expected] : test.expected) {
        Accessor accessor = nullptr;
        for (const auto& [component, getter] : components()) {
            if (component == name)
                accessor = getter;
        }
        EXPECT_EQ(printable(((*url).*accessor)()), printable(expected)) << "component " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlConformance, ::testing::ValuesIn(url_cases()),
    [](const ::testing::TestParamInfo<UrlCase>& p) { return case_name(p.param.index, p.param.input); });

TEST(UrlConformanceData, HoldsTheBaselessCases)
{
    // Guards against a data file that reads as empty and so passes vacuously.
    EXPECT_GE(url_cases().size(), 500u);
}

// ---------------------------------------------------------------------------------------
// IDNA conformance: each domain, read as the host of an https URL, must give the expected
// ASCII host, or fail when no output is given.

struct IdnaCase {
    std::size_t index = 0;
    std::string input;
    std::optional<std::string> output;
    std::string load_error;
};

std::vector<IdnaCase> load_idna_cases()
{
    std::vector<IdnaCase> cases;
    try {
        auto document = testing::read_json_file(s_data_dir + "/IdnaTestV2.json");
        for (std::size_t i = 0; i < document.array.size(); ++i) {
            const JsonValue& entry = document.array[i];
            if (!entry.is_object())
                continue; // the header comments
            IdnaCase test;
            test.index = i;
            test.input = entry.find("input")->string;
            // An empty domain cannot be written as the host of a URL; the data's own harness
            // leaves it out for the same reason.
            if (test.input.empty())
                continue;
            if (const JsonValue* output = entry.find("output"); output && output->is_string())
                test.output = output->string;
            cases.push_back(std::move(test));
        }
    } catch (const std::exception& error) {
        cases.clear();
        IdnaCase broken;
        broken.load_error = error.what();
        cases.push_back(broken);
    }
    return cases;
}

const std::vector<IdnaCase>& idna_cases()
{
    static const std::vector<IdnaCase> cases = load_idna_cases();
    return cases;
}

// IDNA's mapping table comes with each Unicode version, and ICU carries the one of its own
// Unicode version (Unicode 15.0 for Debian 12's ICU 72). The conformance data is newer. These
// are the code points it exercises whose IDNA treatment changed after Unicode 15.0, each with
// the Unicode version that changed it; code points the ICU at hand does not know at all are
// newer still. A case that accepts a domain holding one of them cannot match on an older ICU.
// The list switches itself off once ICU's Unicode version reaches the change.
struct IdnaDataChange {
    char32_t first;
    char32_t last;
    int major;
    int minor;
};

constexpr IdnaDataChange s_idna_data_changes[] = {
    { 0x1E9E, 0x1E9E, 15, 1 }, // capital sharp s maps to U+00DF instead of "ss"
    { 0x04C0, 0x04C0, 16, 0 }, // Cyrillic palochka maps to U+04CF
    { 0x10A0, 0x10C5, 16, 0 }, // Georgian capital letters map to their small forms
    { 0x115F, 0x1160, 16, 0 }, // Hangul fillers are ignored
    { 0x17B4, 0x17B4, 16, 0 }, // Khmer inherent vowel is ignored
    { 0x2132, 0x2132, 16, 0 }, // turned capital F maps to U+214E
    { 0x2183, 0x2183, 16, 0 }, // reversed Roman one hundred maps to U+2184
    { 0xFFA0, 0xFFA0, 16, 0 }, // halfwidth Hangul filler is ignored
    { 0x1D175, 0x1D175, 16, 0 }, // musical begin tie is ignored
    { 0x2F868, 0x2F868, 16, 0 }, // CJK compatibility ideographs that now map to
    { 0x2F874, 0x2F874, 16, 0 }, // their unified forms
    { 0x2F91F, 0x2F91F, 16, 0 },
    { 0x2F95F, 0x2F95F, 16, 0 },
    { 0x2F9BF, 0x2F9BF, 16, 0 },
};

// The code points of `text` that this ICU's IDNA data predates, written as U+XXXX.
std::string newer_idna_data_in(std::string_view text)
{
    UVersionInfo icu_unicode;
    u_getUnicodeVersion(icu_unicode);
    std::string found;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            continue;
        // Unassigned here means assigned only in a Unicode version this ICU does not have.
        bool newer = u_charType(c) == U_UNASSIGNED && !U_IS_UNICODE_NONCHAR(c);
        for (const auto& change : s_idna_data_changes) {
            if (static_cast<char32_t>(c) >= change.first && static_cast<char32_t>(c) <= change.last
                && (icu_unicode[0] < change.major || (icu_unicode[0] == change.major && icu_unicode[1] < change.minor)))
                newer = true;
        }
        if (newer) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X ", static_cast<unsigned>(c));
            found += name;
        }
    }
    return found;
}

void PrintTo(const IdnaCase& test, std::ostream* out) { *out << printable(test.input); }

class IdnaConformance : public ::testing::TestWithParam<IdnaCase> { };

TEST_P(IdnaConformance, MatchesExpectedAsciiHost)
{
    const IdnaCase& test = GetParam();
    ASSERT_TRUE(test.load_error.empty()) << test.load_error;
    SCOPED_TRACE("input: " + printable(test.input));
    auto url = parse_url("https://" + test.input + "/x");
    if (!test.output) {
        EXPECT_FALSE(url) << "parsed with host " << printable(url->hostname());
        return;
    }
    auto ascii = domain_to_ascii(test.input);

    if (auto newer = newer_idna_data_in(test.input); !newer.empty()) {
        // A known difference of Unicode versions, not of the code: it must actually show,
        // or the list above has grown stale.
        bool matches = url && url->hostname() == *test.output && ascii && *ascii == *test.output;
        EXPECT_FALSE(matches) << "matches although it holds " << newer << "- shorten the list of IDNA data changes";
        if (!matches)
            GTEST_SKIP() << "needs IDNA data newer than this ICU's for " << newer;
        return;
    }

    ASSERT_TRUE(url) << "failed with: " << url.error();
    EXPECT_EQ(printable(url->hostname()), printable(*test.output));
    EXPECT_EQ(printable(url->host()), printable(*test.output));
    EXPECT_EQ(printable(url->href()), printable("https://" + *test.output + "/x"));

    // The same conversion, asked for directly.
    ASSERT_TRUE(ascii) << ascii.error();
    EXPECT_EQ(printable(*ascii), printable(*test.output));
}

INSTANTIATE_TEST_SUITE_P(Wpt, IdnaConformance, ::testing::ValuesIn(idna_cases()),
    [](const ::testing::TestParamInfo<IdnaCase>& p) { return case_name(p.param.index, p.param.input); });

TEST(IdnaConformanceData, HoldsTheCases) { EXPECT_GE(idna_cases().size(), 2000u); }

// ---------------------------------------------------------------------------------------
// Failure descriptions: every way a parse can fail reports one of seven fixed texts.

struct FailureCase {
    std::string name;
    std::string input;
    std::string message;
};

void PrintTo(const FailureCase& test, std::ostream* out) { *out << printable(test.input); }

class UrlFailure : public ::testing::TestWithParam<FailureCase> { };

TEST_P(UrlFailure, ReportsTheDescription)
{
    auto url = parse_url(GetParam().input);
    ASSERT_FALSE(url) << "parsed as " << printable(url->href());
    EXPECT_EQ(url.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, UrlFailure,
    ::testing::Values(FailureCase { "NoScheme", "inbox", "relative URL without a base" },
        FailureCase { "Empty", "", "relative URL without a base" },
        FailureCase { "OnlySpaces", " \t\n ", "relative URL without a base" },
        FailureCase { "SchemeStartsWithDigit", "1http://example.com/", "relative URL without a base" },
        FailureCase { "PathOnly", "/inbox/today", "relative URL without a base" },
        FailureCase { "NoHost", "http://", "empty host" }, FailureCase { "OnlySlashes", "https:///", "empty host" },
        FailureCase { "CredentialsWithoutHost", "https://user:pass@/", "empty host" },
        FailureCase { "PortWithoutHost", "http://:80/", "empty host" },
        FailureCase { "PortTooLarge", "http://example.com:65536/", "invalid port number" },
        FailureCase { "PortWithLetter", "http://example.com:8a/", "invalid port number" },
        FailureCase { "PortHugeNumber", "http://example.com:99999999999999999999999/", "invalid port number" },
        FailureCase { "Ipv4PartTooLarge", "http://1.2.3.256/", "invalid IPv4 address" },
        FailureCase { "Ipv4TooManyParts", "http://1.2.3.4.5/", "invalid IPv4 address" },
        FailureCase { "Ipv4NumericLastLabel", "http://example.123/", "invalid IPv4 address" },
        FailureCase { "Ipv4Overflow", "http://0x100000000/", "invalid IPv4 address" },
        FailureCase { "Ipv6Unclosed", "http://[::1/", "invalid IPv6 address" },
        FailureCase { "Ipv6TooManyPieces", "http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address" },
        FailureCase { "Ipv6TwoCompressions", "http://[1::2::3]/", "invalid IPv6 address" },
        FailureCase { "Ipv6BadEmbeddedIpv4", "http://[::1.2.3.]/", "invalid IPv6 address" },
        FailureCase { "IdnaInvalidUtf8Escape", "http://%ff.example/", "invalid international domain name" },
        FailureCase { "IdnaBadPunycodeNextToUnicode",
            "http://xn--a.b\xC3\xBC"
            "cher/",
            "invalid international domain name" },
        FailureCase { "IdnaVanishes", "https://%C2%AD/", "invalid international domain name" },
        FailureCase { "IdnaStrayJoiner",
            "http://a\xE2\x80\x8C"
            "b.example/",
            "invalid international domain name" },
        FailureCase { "IdnaBidiRule", "http://0a.\xD7\x90/", "invalid international domain name" },
        FailureCase { "DomainSpace", "http://exa mple.com/", "invalid domain character" },
        FailureCase { "DomainAngle", "https://a<b.example/", "invalid domain character" },
        FailureCase { "DomainEscapedPercent", "https://a%25b.example/", "invalid domain character" },
        FailureCase { "DomainEscapedSlash", "https://a%2Fb.example/", "invalid domain character" },
        FailureCase { "OpaqueHostSpace", "sc://a b/", "invalid domain character" },
        FailureCase { "FileHostWithPort", "file://example:1/", "invalid domain character" }),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------
// Inputs that are not UTF-8: each broken sequence reads as U+FFFD, as in a browser.

struct BytesCase {
    std::string name;
    std::string input;
    std::string href;
};

void PrintTo(const BytesCase& test, std::ostream* out) { *out << printable(test.input); }

class UrlInvalidUtf8 : public ::testing::TestWithParam<BytesCase> { };

TEST_P(UrlInvalidUtf8, ReadsAsReplacementCharacters)
{
    auto url = parse_url(GetParam().input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(Bytes, UrlInvalidUtf8,
    ::testing::Values(BytesCase { "StrayByteInPath", "https://example.com/\xFF", "https://example.com/%EF%BF%BD" },
        BytesCase { "TruncatedSequenceAtEnd", "https://example.com/\xE2\x82", "https://example.com/%EF%BF%BD" },
        BytesCase { "TruncatedSequenceThenAscii", "https://example.com/\xE2\x82x", "https://example.com/%EF%BF%BDx" },
        BytesCase {
            "OverlongSlashInQuery", "https://example.com/?\xC0\xAF", "https://example.com/?%EF%BF%BD%EF%BF%BD" },
        BytesCase { "EncodedSurrogateInOpaquePath", "mailto:\xED\xA0\x80", "mailto:%EF%BF%BD%EF%BF%BD%EF%BF%BD" },
        BytesCase { "BeyondUnicodeInFragment", "https://example.com/#\xF4\x90\x80\x80",
            "https://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD" },
        BytesCase {
            "ValidFourByteSequence", "https://example.com/\xF0\x9F\x98\x80", "https://example.com/%F0%9F%98%80" },
        BytesCase { "NulInPath", std::string("https://example.com/a\0b", 23), "https://example.com/a%00b" }),
    [](const ::testing::TestParamInfo<BytesCase>& p) { return p.param.name; });

TEST(UrlInvalidUtf8, InvalidBytesInDomainFailAsInternationalName)
{
    auto url = parse_url("https://ex\xFF"
                         "ample.com/");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "invalid international domain name");
}

// ---------------------------------------------------------------------------------------
// Any input gives a URL or one of the seven descriptions, and a URL's serialisation parses
// back to itself. Deterministic mutations of a few addresses stand in for random input.

TEST(UrlRobustness, MutationsParseTotallyAndReparseStably)
{
    const std::set<std::string> descriptions
        = { "relative URL without a base", "empty host", "invalid port number", "invalid IPv4 address",
              "invalid IPv6 address", "invalid international domain name", "invalid domain character" };
    const std::vector<std::string> seeds = {
        "https://user:pa%20ss@b\xC3\xBC"
        "cher.example:8080/a/./b/../c?q=1&r='x'#frag",
        "http://[2001:db8::1.2.3.4]:80/%2e%2E/x",
        "file://localhost/C|/dir/../file.txt",
        "web+demo://h\xC3\xA9llo/p?q#f",
        "mailto:someone@example.com?subject=hi there",
        "ws://0x7f.1/",
    };
    const std::string inserts = std::string("\0%/\\:@[].?#x0 \x80\xFF\xC3", 17);
    std::size_t parsed = 0;
    std::size_t failed = 0;
    auto check = [&](const std::string& input) {
        auto url = parse_url(input);
        if (!url) {
            ++failed;
            EXPECT_TRUE(descriptions.count(url.error())) << printable(input) << " -> " << url.error();
            return;
        }
        ++parsed;
        auto again = parse_url(url->href());
        ASSERT_TRUE(again) << printable(input) << " -> " << printable(url->href()) << " -> " << again.error();
        EXPECT_EQ(printable(again->href()), printable(url->href())) << "from " << printable(input);
    };
    for (const auto& seed : seeds) {
        for (std::size_t i = 0; i <= seed.size(); ++i) {
            check(seed.substr(0, i));
            for (char c : inserts) {
                std::string inserted = seed;
                inserted.insert(i, 1, c);
                check(inserted);
                if (i < seed.size()) {
                    std::string replaced = seed;
                    replaced[i] = c;
                    check(replaced);
                }
            }
        }
    }
    // Both outcomes must actually have been exercised.
    EXPECT_GT(parsed, 1000u);
    EXPECT_GT(failed, 100u);
}

// ---------------------------------------------------------------------------------------
// Domain to ASCII with the browser's settings.

struct DomainCase {
    std::string name;
    std::string input;
    std::optional<std::string> output;
};

void PrintTo(const DomainCase& test, std::ostream* out) { *out << printable(test.input); }

class DomainToAscii : public ::testing::TestWithParam<DomainCase> { };

TEST_P(DomainToAscii, Converts)
{
    auto ascii = domain_to_ascii(GetParam().input);
    if (!GetParam().output) {
        EXPECT_FALSE(ascii) << "gave " << printable(*ascii);
        return;
    }
    ASSERT_TRUE(ascii) << ascii.error();
    EXPECT_EQ(*ascii, *GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Settings, DomainToAscii,
    ::testing::Values(DomainCase { "AsciiIsLowerCased", "Mail.Example.COM", "mail.example.com" },
        DomainCase { "Unicode",
            "b\xC3\xBC"
            "cher.de",
            "xn--bcher-kva.de" },
        DomainCase { "NontransitionalKeepsSharpS", "fa\xC3\x9F.de", "xn--fa-hia.de" },
        DomainCase { "UpperCasePunycodeIsChecked", "XN--BCHER-KVA.de", "xn--bcher-kva.de" },
        DomainCase { "HyphenRulesOff", "r3---sn-abc.example", "r3---sn-abc.example" },
        DomainCase { "LeadingHyphenAllowed", "-x.example", "-x.example" },
        DomainCase { "NoStd3Rules", "a_b.example", "a_b.example" },
        DomainCase { "NoDnsLengthLimit", std::string(70, 'a') + ".example", std::string(70, 'a') + ".example" },
        DomainCase { "EmptyLabelsAllowed", "a..b", "a..b" },
        DomainCase { "FullwidthDotsSeparate",
            "a\xEF\xBC\x8E"
            "b",
            "a.b" },
        DomainCase { "Empty", "", std::nullopt }, DomainCase { "OnlyIgnoredCodePoint", "\xC2\xAD", std::nullopt },
        DomainCase { "AsciiWithBadPunycodeKept", "XN--a.Example", "xn--a.example" },
        DomainCase { "BadPunycodeInUnicodeName",
            "xn--a.b\xC3\xBC"
            "cher",
            std::nullopt },
        DomainCase { "ForbiddenCharacter", "a%b", std::nullopt },
        DomainCase { "ForbiddenAfterMapping",
            "a\xEF\xBC\x85"
            "b",
            std::nullopt },
        DomainCase { "ControlCharacter", std::string("a\0b", 3), std::nullopt },
        DomainCase { "ZeroWidthNonJoinerOutOfContext",
            "a\xE2\x80\x8C"
            "b",
            std::nullopt },
        DomainCase { "BidiRule", "0a.\xD7\x90", std::nullopt },
        DomainCase { "InvalidUtf8",
            "a\xFF"
            "b",
            std::nullopt }),
    [](const ::testing::TestParamInfo<DomainCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------
// Components and origins of the addresses the hub deals with most.

TEST(UrlComponents, SplitsAnAddressIntoItsParts)
{
    auto url = parse_url("  HTTPS://Me:s%65cret@Mail.Example.COM:443/Inbox/../u/0/?tab=r m#all\n");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), "https://Me:s%65cret@mail.example.com/u/0/?tab=r%20m#all");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "Me");
    EXPECT_EQ(url->password(), "s%65cret");
    EXPECT_EQ(url->host(), "mail.example.com");
    EXPECT_EQ(url->port(), "");
    EXPECT_EQ(url->pathname(), "/u/0/");
    EXPECT_EQ(url->search(), "?tab=r%20m");
    EXPECT_EQ(url->hash(), "#all");
    EXPECT_EQ(url->origin(), "https://mail.example.com");
    EXPECT_TRUE(url->is_special());
    EXPECT_FALSE(url->has_opaque_path());
}

struct OriginCase {
    std::string name;
    std::string input;
    std::string origin;
};

void PrintTo(const OriginCase& test, std::ostream* out) { *out << printable(test.input); }

class UrlOrigin : public ::testing::TestWithParam<OriginCase> { };

TEST_P(UrlOrigin, Serialises)
{
    auto url = parse_url(GetParam().input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->origin(), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(Schemes, UrlOrigin,
    ::testing::Values(OriginCase { "HttpDefaultPort", "http://example.com:80/", "http://example.com" },
        OriginCase { "HttpOtherPort", "http://example.com:8080/", "http://example.com:8080" },
        OriginCase { "WssIpv6", "wss://[::1]:444/", "wss://[::1]:444" },
        OriginCase { "Ftp", "ftp://files.example/", "ftp://files.example" },
        OriginCase { "File", "file:///tmp/x", "null" }, OriginCase { "Opaque", "mailto:a@b", "null" },
        OriginCase { "NonSpecialWithHost", "web+demo://host/", "null" },
        OriginCase { "BlobOfHttps", "blob:https://example.com:443/id", "https://example.com" },
        OriginCase { "BlobOfWs", "blob:ws://example.com/", "null" },
        OriginCase { "BlobOfGarbage", "blob:not a url", "null" }),
    [](const ::testing::TestParamInfo<OriginCase>& p) { return p.param.name; });

} // namespace
} // namespace corvane::url
