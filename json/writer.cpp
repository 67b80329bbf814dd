/*
 * Turns values into JSON text by appending to one string. A container is opened with a begin call,
 * each entry is announced with key() or element() before its value is written, and an end call
 * closes it. The m_filled stack holds one flag per open container, so it decides the commas, and
 * its size gives the indentation. The write_value overloads map C++ types onto these calls and
 * walk a Value tree recursively.
 */
#include "json/writer.h"

#include "json/number_text.h"

#include <cmath>

namespace corvane::json {

namespace {

// Plain bytes are copied in whole runs, and a run ends only at a byte that needs an escape. For
// a"b the loop stops at index 1, copies "a", writes the escaped quote and sets run to 2; the tail
// "b" follows after the loop.
void append_quoted(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes of non-ASCII text would be negative, fall below 0x20 and be
        // escaped.
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

} // namespace

namespace detail {

// Needs an open container, as back() on an empty stack is undefined. A top-level value is
// therefore written without it.
void Writer::next_entry()
{
    if (m_filled.back())
        m_out += ',';
    m_filled.back() = 1;
    if (m_layout == Layout::pretty) {
        m_out += '\n';
        // The open container counts itself, so entries of the outermost one are indented by two
        // spaces.
        m_out.append(2 * m_filled.size(), ' ');
    }
}

void Writer::begin_object()
{
    m_out += '{';
    m_filled.push_back(0);
}

void Writer::key(std::string_view key)
{
    next_entry();
    append_quoted(m_out, key);
    m_out += m_layout == Layout::pretty ? ": " : ":";
}

void Writer::close(char bracket)
{
    bool filled = m_filled.back();
    // Popped before the indentation is computed, so the bracket lines up with the line that opened
    // the container.
    m_filled.pop_back();
    if (filled && m_layout == Layout::pretty) {
        m_out += '\n';
        m_out.append(2 * m_filled.size(), ' ');
    }
    m_out += bracket;
}

void Writer::end_object() { close('}'); }

void Writer::begin_array()
{
    m_out += '[';
    m_filled.push_back(0);
}

void Writer::element() { next_entry(); }

void Writer::end_array() { close(']'); }

void Writer::null() { m_out += "null"; }

void Writer::boolean(bool value) { m_out += value ? "true" : "false"; }

void Writer::number(std::uint64_t value) { m_out += std::to_string(value); }

void Writer::number(std::int64_t value) { m_out += std::to_string(value); }

void Writer::number(uint128 value)
{
    // The largest 128-bit value has 39 decimal digits. They come out lowest first and are then
    // appended in reverse; the do loop makes zero print as "0".
    char digits[40];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count > 0)
        m_out += digits[--count];
}

void Writer::number(double value)
{
    // JSON has no infinities or NaN; they are written as null, as browsers do.
    if (!std::isfinite(value))
        m_out += "null";
    else
        m_out += float_text(value);
}

// Appended unchecked, so the text must already be a JSON number.
void Writer::number_text(std::string_view text) { m_out += text; }

void Writer::string(std::string_view text) { append_quoted(m_out, text); }

void write_value(Writer& out, const std::string& value) { out.string(value); }
void write_value(Writer& out, bool value) { out.boolean(value); }
// The widening picks one overload; a bare 16-bit value would be ambiguous between them.
void write_value(Writer& out, std::uint16_t value) { out.number(std::uint64_t { value }); }
void write_value(Writer& out, std::uint32_t value) { out.number(std::uint64_t { value }); }
void write_value(Writer& out, std::uint64_t value) { out.number(value); }
void write_value(Writer& out, std::int64_t value) { out.number(value); }
void write_value(Writer& out, double value) { out.number(value); }
void write_value(Writer& out, uint128 value) { out.number(value); }

void write_value(Writer& out, const std::optional<std::string>& value)
{
    if (value)
        out.string(*value);
    else
        out.null();
}

void write_value(Writer& out, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        out.null();
        break;
    case Value::Kind::boolean:
        out.boolean(value.as_bool());
        break;
    case Value::Kind::number:
        out.number_text(value.number_text());
        break;
    case Value::Kind::string:
        out.string(value.as_string());
        break;
    case Value::Kind::array:
        out.begin_array();
        for (const auto& item : value.as_array()) {
            out.element();
            write_value(out, item);
        }
        out.end_array();
        break;
    case Value::Kind::object:
        out.begin_object();
        for (const auto& member : value.as_object()) {
            out.key(member.key);
            write_value(out, member.value);
        }
        out.end_object();
        break;
    }
}

} // namespace detail

std::string quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

} // namespace corvane::json
