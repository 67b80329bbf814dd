/*
 * Turns tokens from a Source into C++ scalars and words the errors for tokens that do not fit.
 * Each scalar reader takes one token, checks its kind and range, and writes `out` only once the
 * value is accepted, so a failed read leaves the target as it was. The unsigned widths share one
 * 128-bit accumulator, while the signed reader keeps its own. Errors from the token reader pass
 * through unchanged; kind and range errors are built here and placed by Source::located.
 */
#include "json/decode.h"

#include "json/number_text.h"

namespace corvane::json::detail {

namespace {

// The way a message shows a found string: in double quotes, with quotes, backslashes and
// control characters escaped so that the message stays on one line.
std::string debug_string(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test;
        // through the unsigned copy, UTF-8 text reaches the message unescaped.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u{";
                if (byte >= 0x10)
                    out += hex[byte >> 4];
                out += hex[byte & 0xf];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// The next token when it is of `kind`; otherwise the invalid-type message naming `expected`.
Result<Token> next_token_of(Source& in, Value::Kind kind, std::string_view expected)
{
    auto token = next_token(in);
    if (token && token->kind != kind)
        return fail(invalid_type(in, *token, expected));
    return token;
}

// An unsigned integer of at most `max`; `expected` names the width ("u16", ...).
Result<uint128> read_unsigned(Source& in, uint128 max, std::string_view expected)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    // A number with a fraction or exponent is an invalid type, not a range error, and the digit
    // loop below relies on that.
    if (token->kind != Value::Kind::number || !is_integer_text(token->text))
        return fail(invalid_type(in, *token, expected));
    auto out_of_range = [&] {
        return fail(in.located("invalid value: integer `" + token->text + "`, expected " + std::string(expected)));
    };
    // Only the sign is looked at, so "-0" is refused as well.
    if (token->text.front() == '-')
        return out_of_range();
    uint128 value = 0;
    for (char c : token->text) {
        auto digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, so that even the largest u128 cannot wrap. With max 65535 and
        // value 6553, digit 5 passes (65530 / 10 is 6553), but digit 6 fails (65529 / 10 is 6552).
        if (value > (max - digit) / 10)
            return out_of_range();
        value = value * 10 + digit;
    }
    return value;
}

// Reads an unsigned integer of type T, which `expected` names. The largest T is ~T { 0 }:
// std::numeric_limits knows no 128-bit type in strict ISO mode.
template <class T> Result<> read_unsigned_into(Source& in, T& out, std::string_view expected)
{
    // For a 16-bit T, ~ works on int and yields -1; the cast brings it back to 65535 before it
    // widens to 128 bits.
    auto value = read_unsigned(in, static_cast<T>(~T { 0 }), expected);
    if (!value)
        return std::unexpected(std::move(value.error()));
    out = static_cast<T>(*value);
    return {};
}

} // namespace

std::string invalid_type(const Source& in, const Token& token, std::string_view expected)
{
    std::string found;
    switch (token.kind) {
    case Value::Kind::null:
        found = "null";
        break;
    case Value::Kind::boolean:
        found = token.boolean ? "boolean `true`" : "boolean `false`";
        break;
    case Value::Kind::number:
        if (is_integer_text(token.text)) {
            found = "integer `" + token.text + "`";
        } else {
            // A number such as 1e400 has no double to show, so the range message replaces the type
            // message. Others are shown in normal form: 1e3 appears as 1000.0.
            auto value = to_double(token.text);
            if (!value)
                return in.located("number out of range");
            found = "floating point `" + float_text(*value) + "`";
        }
        break;
    case Value::Kind::string:
        found = "string " + debug_string(token.text);
        break;
    case Value::Kind::array:
        found = "sequence";
        break;
    case Value::Kind::object:
        found = "map";
        break;
    }
    return in.located("invalid type: " + found + ", expected " + std::string(expected));
}

Result<> open(Source& in, bool array, std::string_view expected)
{
    auto token = next_token_of(in, array ? Value::Kind::array : Value::Kind::object, expected);
    if (!token)
        return std::unexpected(std::move(token.error()));
    // Entered only after the kind is confirmed; the record and vector readers then step through
    // the members and leave the container themselves.
    in.enter();
    return {};
}

Result<> read_value(Source& in, std::string& out)
{
    auto token = next_token_of(in, Value::Kind::string, "a string");
    if (!token)
        return std::unexpected(std::move(token.error()));
    out = std::move(token->text);
    return {};
}

Result<> read_value(Source& in, bool& out)
{
    auto token = next_token_of(in, Value::Kind::boolean, "a boolean");
    if (!token)
        return std::unexpected(std::move(token.error()));
    out = token->boolean;
    return {};
}

Result<> read_value(Source& in, std::uint16_t& out) { return read_unsigned_into(in, out, "u16"); }

Result<> read_value(Source& in, std::uint32_t& out) { return read_unsigned_into(in, out, "u32"); }

Result<> read_value(Source& in, std::uint64_t& out) { return read_unsigned_into(in, out, "u64"); }

Result<> read_value(Source& in, uint128& out) { return read_unsigned_into(in, out, "u128"); }

Result<> read_value(Source& in, std::int64_t& out)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    if (token->kind != Value::Kind::number || !is_integer_text(token->text))
        return fail(invalid_type(in, *token, "i64"));
    std::string_view digits = token->text;
    bool negative = digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // The magnitude may reach 2^63 for the most negative value.
    const std::uint64_t limit = negative ? std::uint64_t { 1 } << 63 : (std::uint64_t { 1 } << 63) - 1;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // For 9223372036854775808 the last digit 8 is refused, as (limit - 8) / 10 is one below
        // the magnitude so far. With a minus sign the limit is one higher and the same digits
        // pass.
        if (magnitude > (limit - digit) / 10)
            return fail(in.located("invalid value: integer `" + token->text + "`, expected i64"));
        magnitude = magnitude * 10 + digit;
    }
    // Negated while unsigned, because 2^63 has no positive int64_t; 0 - 2^63 wraps to 2^63, which
    // converts to the smallest int64_t.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return {};
}

Result<> read_value(Source& in, double& out)
{
    // Only the kind is checked, so an integer such as 7 is accepted here too.
    auto token = next_token_of(in, Value::Kind::number, "f64");
    if (!token)
        return std::unexpected(std::move(token.error()));
    auto value = to_double(token->text);
    // Only a magnitude too large for a double fails; one too small has already become zero.
    if (!value)
        return fail(in.located("number out of range"));
    out = *value;
    return {};
}

Result<> read_value(Source& in, std::optional<std::string>& out)
{
    // Two kinds are acceptable, so next_token_of does not fit. Null clears whatever `out` held; a
    // key that is absent never gets here and is reset by the record reader.
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    if (token->kind == Value::Kind::null) {
        out.reset();
        return {};
    }
    if (token->kind != Value::Kind::string)
        return fail(invalid_type(in, *token, "a string"));
    out = std::move(token->text);
    return {};
}

} // namespace corvane::json::detail
