#pragma once

// The token reader: one interface over JSON text (with the line and column where reading
// stopped) and over an already parsed Value, so that the decoders are written once.

#include "base/result.h"
#include "json/value.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvane::json::detail {

// One value as a reader meets it: scalars whole (strings decoded), arrays and objects only
// by their kind, with the reader still standing before them.
struct Token {
    Value::Kind kind { Value::Kind::null };
    bool boolean { false };
    std::string text; // decoded string, or the number's source text
};

// A reading place in JSON input: text (messages get " at line L column C") or a parsed Value
// (messages get no position). The decoders below are written once against this interface.
class Source {
public:
    virtual ~Source() = default;

    // The message, with the place where reading stopped appended for text input.
    virtual std::string located(std::string message) const = 0;

    // The next value: a scalar is consumed; an array or object is not (see enter()).
    virtual Result<> next_value(Token&) = 0;
    // Steps into the array or object that next_value() just reported.
    virtual void enter() = 0;

    // The next key of the current object, or false at its end (the end is not consumed).
    virtual Result<bool> next_key(std::string& key) = 0;
    // Passes from a key to its value (the colon, in text).
    virtual Result<> member_value() = 0;
    // Skips the value of a key that names no field.
    virtual Result<> skip_value() = 0;
    virtual Result<> leave_object() = 0;

    // Whether the current array has a further element.
    virtual Result<bool> next_element() = 0;
    virtual Result<> leave_array() = 0;

    // After the top-level value: only whitespace may follow in text.
    virtual Result<> finish() = 0;
};

std::unique_ptr<Source> text_source(std::string_view text);
std::unique_ptr<Source> value_source(const Value& value);

// The next value as a token (see Source::next_value).
Result<Token> next_token(Source& in);

} // namespace corvane::json::detail
