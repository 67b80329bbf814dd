// Domain to ASCII through ICU's UTS #46 implementation, with the settings browsers use.

#include "url/url.h"
#include "url/url_detail.h"

#include <unicode/uidna.h>

#include <climits>
#include <memory>

namespace corvane::url {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's IDNA object is immutable once opened and safe to use from several threads, so one
// instance serves the whole process.
const UIDNA* shared_idna()
{
    static const std::unique_ptr<UIDNA, IdnaCloser> s_idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Browsers check bidi and joiner rules, keep ß and ς as they are (nontransitional),
        // and leave out STD3's ASCII restrictions: "_" is fine in a host.
        UIDNA* idna = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return s_idna.get();
}

// DNS length limits and the hyphen rules are not the web's business: hosts such as
// "r3---sn-abc.example" are in everyday use.
constexpr std::uint32_t s_ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

std::string describe_idna_errors(std::uint32_t errors)
{
    if (errors & UIDNA_ERROR_DISALLOWED)
        return "disallowed code point";
    if (errors & UIDNA_ERROR_PUNYCODE)
        return "invalid punycode";
    if (errors & UIDNA_ERROR_INVALID_ACE_LABEL)
        return "invalid punycode label";
    if (errors & UIDNA_ERROR_LEADING_COMBINING_MARK)
        return "label starts with a combining mark";
    if (errors & UIDNA_ERROR_BIDI)
        return "breaks the bidi rule";
    if (errors & UIDNA_ERROR_CONTEXTJ)
        return "misplaced joiner";
    if (errors & UIDNA_ERROR_LABEL_HAS_DOT)
        return "label contains a dot";
    return "invalid domain";
}

} // namespace

namespace detail {

std::expected<std::string, DomainError> parse_domain(std::string_view domain)
{
    auto idna_failure = [](std::string message) {
        return std::unexpected(DomainError { DomainError::Kind::idna, std::move(message) });
    };

    std::string result;
    bool ascii = true;
    for (char c : domain)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // An ASCII name is only lower-cased, whatever UTS #46 would say about it: names
        // such as "xn--" labels that are not valid Punycode are in use and browsers accept them.
        result.assign(domain);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
    } else {
        const UIDNA* idna = shared_idna();
        if (!idna)
            return idna_failure("failed to open the IDNA converter");
        if (domain.size() > INT32_MAX / 4)
            return idna_failure("domain too long");

        // ICU writes the converted name into a caller's buffer and says how long it needed to
        // be; a first guess usually fits, otherwise the call is repeated with the exact size.
        result.assign(domain.size() * 2 + 16, '\0');
        for (int attempt = 0;; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                result.data(), static_cast<int32_t>(result.size()), &info, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
                result.assign(static_cast<std::size_t>(length), '\0');
                continue;
            }
            if (U_FAILURE(status))
                return idna_failure(std::string("IDNA conversion failed: ") + u_errorName(status));
            if (info.errors & ~s_ignored_errors)
                return idna_failure(describe_idna_errors(info.errors & ~s_ignored_errors));
            result.resize(static_cast<std::size_t>(length));
            break;
        }
    }

    if (result.empty())
        return idna_failure("empty domain");
    for (char c : result) {
        if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::unexpected(DomainError {
                DomainError::Kind::forbidden_code_point, "domain contains a character a host cannot hold" });
    }
    return result;
}

} // namespace detail

Result<std::string> domain_to_ascii(std::string_view domain)
{
    auto result = detail::parse_domain(domain);
    if (!result)
        return fail(result.error().message);
    return std::move(*result);
}

} // namespace corvane::url
