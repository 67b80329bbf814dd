#pragma once

// Writing values and records in the two byte-exact layouts, and quoting a string.

#include "json/record.h"
#include "json/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::json {

namespace detail {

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
template <Record T> void write_value(Writer&, const std::optional<T>&);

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

// A record that may be absent (a command's answer, never a stored field): null when absent.
template <Record T> void write_value(Writer& out, const std::optional<T>& record)
{
    if (record)
        write_value(out, *record);
    else
        out.null();
}

} // namespace detail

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

} // namespace corvane::json
