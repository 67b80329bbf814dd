/*
 * Builds a Value tree from JSON text and provides the means to make, search and compare Values.
 * Parsing opens a text source, lets a recursive reader turn tokens into Values, and then makes
 * sure that only whitespace is left. Each container is gathered in a local list and stored once
 * its closing bracket has been read, so a failure yields an error and no partial tree. Numbers
 * stay as text and are only tested for range.
 */
#include "json/value.h"

#include "base/utf8.h"
#include "json/number_text.h"
#include "json/reader.h"

#include <optional>
#include <unordered_map>

namespace corvane::json {

namespace {

using detail::Source;
using detail::to_double;
using detail::Token;

// Nested arrays and objects deeper than this are refused by parse(), so that hostile input
// cannot exhaust the stack.
constexpr int s_max_depth = 128;

// Follows the order a Source needs: token, enter, entries, leave. `depth` is the number of
// containers around this value. With the limit at 128, a container at depth 126 is accepted and
// one at depth 127 is refused, before enter() runs.
Result<> parse_into(Source& in, Value& out, int depth)
{
    auto token = next_token(in);
    if (!token)
        return std::unexpected(std::move(token.error()));
    switch (token->kind) {
    case Value::Kind::null:
        out = Value();
        return {};
    case Value::Kind::boolean:
        out = Value::boolean(token->boolean);
        return {};
    case Value::Kind::number:
        // The conversion is only a test and its result is dropped: `1e999` is refused, while
        // `1.50` is stored with its own spelling.
        if (!to_double(token->text))
            return fail(in.located("number out of range"));
        out = Value::number(std::move(token->text));
        return {};
    case Value::Kind::string:
        out = Value::string(std::move(token->text));
        return {};
    case Value::Kind::array: {
        if (depth + 1 >= s_max_depth)
            return fail(in.located("recursion limit exceeded"));
        in.enter();
        Value::Array items;
        for (;;) {
            auto more = in.next_element();
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                break;
            items.emplace_back();
            // The reference to items.back() stays valid because the recursive call fills
            // containers of its own and does not grow `items`.
            if (auto item = parse_into(in, items.back(), depth + 1); !item)
                return item;
        }
        if (auto closed = in.leave_array(); !closed)
            return closed;
        out = Value::array(std::move(items));
        return {};
    }
    case Value::Kind::object: {
        if (depth + 1 >= s_max_depth)
            return fail(in.located("recursion limit exceeded"));
        in.enter();
        Value::Object members;
        // A repeated key keeps its first place and takes the later value. Small objects are
        // searched directly; large ones get an index so parsing stays linear.
        std::unordered_map<std::string, std::size_t> index;
        std::string key;
        for (;;) {
            auto more = in.next_key(key);
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                break;
            if (auto colon = in.member_value(); !colon)
                return colon;
            Value value;
            if (auto read = parse_into(in, value, depth + 1); !read)
                return read;
            std::optional<std::size_t> existing;
            if (members.size() < 16) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (members[i].key == key)
                        existing = i;
                }
            } else {
                // Built when an entry arrives with 16 members already stored. From then on each
                // new key is added with the position it is about to take in `members`.
                if (index.empty()) {
                    for (std::size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].key, i);
                }
                if (auto found = index.find(key); found != index.end())
                    existing = found->second;
                else
                    index.emplace(key, members.size());
            }
            // `{"a":1,"b":2,"a":3}` ends as a: 3, b: 2.
            if (existing)
                members[*existing].value = std::move(value);
            else
                members.push_back({ key, std::move(value) });
        }
        if (auto closed = in.leave_object(); !closed)
            return closed;
        out = Value::object(std::move(members));
        return {};
    }
    }
    return {};
}

} // namespace

// Like the other makers, sets the kind and one payload. The remaining fields keep their initial
// state, which matters because operator== compares them all.
Value Value::boolean(bool value)
{
    Value out;
    out.m_kind = Kind::boolean;
    out.m_bool = value;
    return out;
}

Value Value::number(std::string text)
{
    Value out;
    out.m_kind = Kind::number;
    out.m_text = std::move(text);
    return out;
}

Value Value::string(std::string text)
{
    Value out;
    out.m_kind = Kind::string;
    out.m_text = std::move(text);
    return out;
}

Value Value::array(Array items)
{
    Value out;
    out.m_kind = Kind::array;
    out.m_array = std::move(items);
    return out;
}

Value Value::object(Object members)
{
    Value out;
    out.m_kind = Kind::object;
    out.m_object = std::move(members);
    return out;
}

// The pointer refers into this Value, so it is good only while that member stays in place. Null
// means no member has the key.
const Value* Value::find(std::string_view key) const
{
    for (const auto& member : m_object) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

// Numbers are equal only if they are spelled alike: `1.0` and `1.00` differ.
bool Value::operator==(const Value& other) const
{
    return m_kind == other.m_kind && m_bool == other.m_bool && m_text == other.m_text && m_array == other.m_array
        && m_object == other.m_object;
}

// The result owns its strings, so `text` is needed only during the call.
Result<Value> parse(std::string_view text)
{
    auto in = detail::text_source(text);
    Value value;
    if (auto read = parse_into(*in, value, 0); !read)
        return std::unexpected(std::move(read.error()));
    if (auto finished = in->finish(); !finished)
        return std::unexpected(std::move(finished.error()));
    return value;
}

bool valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        // `i` stands on the first byte of a sequence at each turn, since a valid one is stepped
        // over whole. Empty input never gets here and counts as valid.
        auto sequence = base::utf8_sequence(bytes, i);
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

} // namespace corvane::json
