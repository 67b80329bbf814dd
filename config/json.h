#pragma once

// The project's own strict JSON reader and writer.
//
// Why not a packaged library: the configuration file and the command bridge need decoding
// errors that name the problem in the user's terms ("missing field `x`", "invalid type:
// string \"7\", expected u32") with the line and column where reading stopped, the first
// problem in reading order, duplicate keys refused, and two byte-exact layouts. No JSON
// library in Debian's archive reports typed decoding errors with positions, so records are
// decoded here straight from the token stream, in input order.
//
// Declaring a record (any subsystem can do this for its own plain structs):
//
//     struct ServiceBounds {
//         double x = 0;
//         double y = 0;
//         static constexpr std::string_view json_name = "ServiceBounds";
//         static constexpr auto json_fields()
//         {
//             return std::tuple { json::field("x", &ServiceBounds::x), json::field("y", &ServiceBounds::y) };
//         }
//     };
//
// The fields are listed once, in declaration order: that order is the order in which the
// writers emit the keys and in which a missing field is looked for. `json_name` appears in
// "invalid type: ..., expected struct ServiceBounds". Field types may be std::string, bool,
// std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t, double, json::uint128,
// std::optional<std::string> (null or a string; the only kind of field that may be absent),
// std::vector of a record, or another record.
//
// Reading rules: the input must be an object; keys may come in any order; a key that names
// no field is skipped with its value; a field given twice fails ("duplicate field `x`",
// even with equal values); after the closing brace the first absent field in declaration
// order fails ("missing field `x`"). Integers are refused when written with a fraction or
// an exponent, below zero, or beyond the field's width. Text input may only carry
// whitespace after the top-level value. Invalid UTF-8 and unpaired surrogate escapes are
// errors. Nothing is filled in or normalised.
//
// All functions are pure: safe on any thread, no state between calls.

#include "config/result.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::config::json {

// Timestamps in milliseconds are written as unsigned 128-bit integers.
__extension__ typedef unsigned __int128 uint128;

struct Member;

// A parsed JSON document, kept as the text said it: numbers keep their source text (so an
// integer written as 1.0 is still known to be a fraction), object members keep their input
// order. The command bridge parses its arguments into a Value and decodes single members.
class Value {
public:
    enum class Kind { null, boolean, number, string, array, object };
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    Value() = default; // null

    static Value boolean(bool);
    // The text must be a JSON number; it is kept as given.
    static Value number(std::string text);
    static Value string(std::string);
    static Value array(Array);
    static Value object(Object);

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::null; }

    // Each accessor requires the matching kind.
    bool as_bool() const { return m_bool; }
    const std::string& number_text() const { return m_text; }
    const std::string& as_string() const { return m_text; }
    const Array& as_array() const { return m_array; }
    const Object& as_object() const { return m_object; }

    // The member with this key of an object; null pointer when absent or not an object.
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const;

private:
    Kind m_kind { Kind::null };
    bool m_bool { false };
    std::string m_text;
    Array m_array;
    Object m_object;
};

struct Member {
    std::string key;
    Value value;

    bool operator==(const Member&) const = default;
};

// One field of a record: its JSON key and the member that holds it.
template <class Owner, class Type> struct Field {
    std::string_view key;
    Type Owner::*member;
};

template <class Owner, class Type> constexpr Field<Owner, Type> field(std::string_view key, Type Owner::*member)
{
    return { key, member };
}

template <class T>
concept Record = std::convertible_to<decltype(T::json_name), std::string_view> && requires
{
    T::json_fields();
};

namespace detail {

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

// Fails with "invalid type: <what the token is>, expected <expected>" at the source's place.
std::string invalid_type(const Source&, const Token&, std::string_view expected);
// Reads the next value, which must be an object (or an array when `array` is set), and
// steps into it; otherwise fails as an invalid type naming `expected`.
Result<> open(Source&, bool array, std::string_view expected);

Result<> read_value(Source&, std::string&);
Result<> read_value(Source&, bool&);
Result<> read_value(Source&, std::uint16_t&);
Result<> read_value(Source&, std::uint32_t&);
Result<> read_value(Source&, std::uint64_t&);
Result<> read_value(Source&, std::int64_t&);
Result<> read_value(Source&, double&);
Result<> read_value(Source&, uint128&);
Result<> read_value(Source&, std::optional<std::string>&);
template <class T> Result<> read_value(Source&, std::vector<T>&);
template <Record T> Result<> read_value(Source&, T&);

class Writer {
public:
    enum class Layout { pretty, compact };

    explicit Writer(Layout layout)
        : m_layout(layout)
    {
    }

    void begin_object();
    void key(std::string_view);
    void end_object();
    void begin_array();
    void element();
    void end_array();

    void null();
    void boolean(bool);
    void number(std::uint64_t);
    void number(std::int64_t);
    void number(uint128);
    void number(double);
    void number_text(std::string_view);
    void string(std::string_view);

    std::string take() { return std::move(m_out); }

private:
    void next_entry();
    // Ends the innermost object or list with its closing bracket, on a line of its own in the
    // pretty layout when it has entries.
    void close(char bracket);

    std::string m_out;
    Layout m_layout;
    // One entry per open array or object: whether it has an entry yet.
    std::vector<char> m_filled;
};

void write_value(Writer&, const std::string&);
void write_value(Writer&, bool);
void write_value(Writer&, std::uint16_t);
void write_value(Writer&, std::uint32_t);
void write_value(Writer&, std::uint64_t);
void write_value(Writer&, std::int64_t);
void write_value(Writer&, double);
void write_value(Writer&, uint128);
void write_value(Writer&, const std::optional<std::string>&);
void write_value(Writer&, const Value&);
template <class T> void write_value(Writer&, const std::vector<T>&);
template <Record T> void write_value(Writer&, const T&);

template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};

template <class F, std::size_t... I> void for_each_index(F&& f, std::index_sequence<I...>)
{
    (f(std::integral_constant<std::size_t, I> {}), ...);
}

template <class T> Result<> read_value(Source& in, std::vector<T>& out)
{
    if (auto opened = open(in, true, "a sequence"); !opened)
        return opened;
    out.clear();
    for (;;) {
        auto more = in.next_element();
        if (!more)
            return std::unexpected(std::move(more.error()));
        if (!*more)
            break;
        out.emplace_back();
        if (auto element = read_value(in, out.back()); !element)
            return element;
    }
    return in.leave_array();
}

template <Record T> Result<> read_value(Source& in, T& out)
{
    static constexpr auto fields = T::json_fields();
    constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    using Indices = std::make_index_sequence<count>;

    if (auto opened = open(in, false, std::string("struct ").append(T::json_name)); !opened)
        return opened;
    std::array<bool, count> seen {};
    std::string key;
    for (;;) {
        auto more = in.next_key(key);
        if (!more)
            return std::unexpected(std::move(more.error()));
        if (!*more)
            break;
        bool known = false;
        Result<> result;
        for_each_index(
            [&](auto index) {
                constexpr std::size_t i = decltype(index)::value;
                if (known || key != std::get<i>(fields).key)
                    return;
                known = true;
                if (seen[i]) {
                    result = fail(in.located("duplicate field `" + key + "`"));
                    return;
                }
                seen[i] = true;
                result = in.member_value();
                if (result)
                    result = read_value(in, out.*(std::get<i>(fields).member));
            },
            Indices {});
        if (!known)
            result = in.skip_value();
        if (!result)
            return result;
    }
    if (auto closed = in.leave_object(); !closed)
        return closed;

    std::string_view missing;
    for_each_index(
        [&](auto index) {
            constexpr std::size_t i = decltype(index)::value;
            using Type = std::remove_cvref_t<decltype(out.*(std::get<i>(fields).member))>;
            if (seen[i])
                return;
            if constexpr (IsOptional<Type>::value)
                (out.*(std::get<i>(fields).member)).reset();
            else if (missing.empty())
                missing = std::get<i>(fields).key;
        },
        Indices {});
    if (!missing.empty())
        return fail(in.located(std::string("missing field `").append(missing).append("`")));
    return {};
}

template <class T> void write_value(Writer& out, const std::vector<T>& values)
{
    out.begin_array();
    for (const auto& value : values) {
        out.element();
        write_value(out, value);
    }
    out.end_array();
}

template <Record T> void write_value(Writer& out, const T& record)
{
    out.begin_object();
    std::apply([&](const auto&... fields) { ((out.key(fields.key), write_value(out, record.*(fields.member))), ...); },
        T::json_fields());
    out.end_object();
}

template <class T> Result<T> read_from(Source& in)
{
    T value {};
    if (auto read = read_value(in, value); !read)
        return std::unexpected(std::move(read.error()));
    if (auto finished = in.finish(); !finished)
        return std::unexpected(std::move(finished.error()));
    return value;
}

} // namespace detail

// Parses JSON text into a Value. Syntax errors carry " at line L column C".
Result<Value> parse(std::string_view text);

// Decodes a T from JSON text; messages end with " at line L column C".
template <class T> Result<T> read(std::string_view text)
{
    auto source = detail::text_source(text);
    return detail::read_from<T>(*source);
}

// Decodes a T from an already parsed value with the same rules and messages, without a
// position (the command bridge reads its arguments this way).
template <class T> Result<T> read(const Value& value)
{
    auto source = detail::value_source(value);
    return detail::read_from<T>(*source);
}

// The file form: two-space indentation, one field or element per line, "[]" for an empty
// list, no line feed after the last brace.
template <class T> std::string write_pretty(const T& value)
{
    detail::Writer out(detail::Writer::Layout::pretty);
    detail::write_value(out, value);
    return out.take();
}

// The command form: the same tokens with no whitespace at all.
template <class T> std::string write_compact(const T& value)
{
    detail::Writer out(detail::Writer::Layout::compact);
    detail::write_value(out, value);
    return out.take();
}

// A JSON string literal: quote and backslash escaped, \b \t \n \f \r for those controls,
// \u00xx (lower-case hex) for the other characters below U+0020; everything else, "/" and
// U+007F and non-ASCII included, as its own UTF-8 bytes.
std::string quote(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF). JSON text must be; files are checked whole before they are read.
bool valid_utf8(std::string_view bytes);

} // namespace corvane::config::json
