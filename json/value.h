#pragma once

// JSON values as parsed documents, and the parser that builds them. See json/json.h for the
// module as a whole.

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::json {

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

// Parses JSON text into a Value. Syntax errors carry " at line L column C".
Result<Value> parse(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF). JSON text must be; files are checked whole before they are read.
bool valid_utf8(std::string_view bytes);

} // namespace corvane::json
