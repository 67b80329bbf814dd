/*
 * Walks JSON, either raw text or an already built Value, in small steps: a value is announced as a
 * token, and a container is then entered, iterated and left by separate calls. Both sources keep a
 * stack with one entry per open container, so enter() must come before the first next_key() or
 * next_element() and be matched by a leave call. In text, a single index moves forward over the
 * bytes, and errors are placed from that index alone. Skipping an unwanted value in text still
 * checks its grammar, while in a Value it only moves on.
 */
#include "json/reader.h"

#include "base/utf8.h"
#include "json/number_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane::json::detail {

namespace {

using base::append_utf8;
using base::utf8_sequence;

// Reads JSON text. Positions follow one rule: an error names the line and the byte column of
// the last character read (1-based; 0 at the start of a line). Where the offending character
// is only looked at, it counts as read.
class TextSource final : public Source {
public:
    explicit TextSource(std::string_view text)
        : m_text(text)
    {
    }

    // Takes m_index as it stands, so it suits errors found after the offending character was
    // consumed; peeked() serves those where it is still unread.
    std::string located(std::string message) const override { return at(std::move(message), m_index); }

    Result<> next_value(Token& token) override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing a value"));
        // A caller may reuse its token, so text left by an earlier string must not survive into a
        // null or boolean.
        token.text.clear();
        switch (*peek) {
        // The first letter picks the word and ident() checks the rest. Nothing here looks past the
        // word, so in `nullx` the x is left for the next call, such as finish(), to refuse.
        case 'n':
            ++m_index;
            token.kind = Value::Kind::null;
            return ident("ull");
        case 't':
            ++m_index;
            token.kind = Value::Kind::boolean;
            token.boolean = true;
            return ident("rue");
        case 'f':
            ++m_index;
            token.kind = Value::Kind::boolean;
            token.boolean = false;
            return ident("alse");
        case '"':
            ++m_index;
            token.kind = Value::Kind::string;
            return string(&token.text);
        case '[':
            token.kind = Value::Kind::array;
            return {};
        case '{':
            token.kind = Value::Kind::object;
            return {};
        default:
            if (*peek == '-' || is_digit(*peek)) {
                std::size_t start = m_index;
                if (auto scanned = number(); !scanned)
                    return scanned;
                token.kind = Value::Kind::number;
                // The number is kept as written, so `1.50` stays `1.50`.
                token.text.assign(m_text.substr(start, m_index - start));
                return {};
            }
            return fail(peeked("expected value"));
        }
    }

    // Relies on m_index still standing on the bracket that next_value() left unread. The pushed 1
    // tells next_entry() that no comma is due yet.
    void enter() override
    {
        ++m_index;
        m_first.push_back(1);
    }

    Result<bool> next_key(std::string& key) override
    {
        auto more = next_entry('}', "EOF while parsing an object");
        if (!more || !*more)
            return more;
        // A true answer from next_entry() guarantees a character at m_index. In `{,` that
        // character is the comma, which is refused here because it does not open a key.
        if (m_text[m_index] != '"')
            return fail(peeked("key must be a string"));
        ++m_index;
        key.clear();
        if (auto read = string(&key); !read)
            return std::unexpected(std::move(read.error()));
        return true;
    }

    Result<> member_value() override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing an object"));
        if (*peek != ':')
            return fail(peeked("expected `:`"));
        ++m_index;
        return {};
    }

    Result<> skip_value() override
    {
        // Passes the colon itself, so after a key a caller uses either this or member_value(), not
        // both; a second pass would find no colon and fail.
        if (auto colon = member_value(); !colon)
            return colon;
        return skip();
    }

    // Consumes the brace that next_key() only looked at. It checks for the brace again, so leaving
    // before next_key() has answered false gives an error and not a misplaced index.
    Result<> leave_object() override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing an object"));
        if (*peek == ',')
            return fail(peeked("trailing comma"));
        if (*peek != '}')
            return fail(peeked("trailing characters"));
        ++m_index;
        m_first.pop_back();
        return {};
    }

    Result<bool> next_element() override { return next_entry(']', "EOF while parsing a list"); }

    Result<> leave_array() override
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked("EOF while parsing a list"));
        // The comma is consumed to see what follows it: leaving after the 1, `[1,]` reports a
        // trailing comma, while `[1,2]` reports trailing characters at the 2.
        if (*peek == ',') {
            ++m_index;
            auto after = skip_whitespace();
            return fail(peeked(after && *after == ']' ? "trailing comma" : "trailing characters"));
        }
        if (*peek != ']')
            return fail(peeked("trailing characters"));
        ++m_index;
        m_first.pop_back();
        return {};
    }

    Result<> finish() override
    {
        // A character comes back only if something other than whitespace is left, so `1 2` fails
        // at the 2, column 3.
        if (skip_whitespace())
            return fail(peeked("trailing characters"));
        return {};
    }

private:
    // Moves to the next entry of the open object or list that `close` ends: past the comma
    // that must part it from the one before. Answers false at the closing character, true
    // with the entry's first character next to read.
    Result<bool> next_entry(char close, const char* end_of_input)
    {
        auto peek = skip_whitespace();
        if (!peek)
            return fail(peeked(end_of_input));
        // The closing character stays unread so that the leave call can consume it and drop the
        // stack entry.
        if (*peek == close)
            return false;
        // A comma counts as a separator only once an entry has been read. In `[,1]` the flag is
        // still set, so the comma is taken as the start of the first entry and next_value() then
        // refuses it.
        if (*peek == ',' && !m_first.back()) {
            ++m_index;
            peek = skip_whitespace();
        } else if (m_first.back()) {
            m_first.back() = 0;
        } else {
            return fail(peeked(std::string("expected `,` or `") + close + "`"));
        }
        if (!peek)
            return fail(peeked("EOF while parsing a value"));
        // Only a comma can lead to the closing character here, since the earlier test has already
        // returned for one found directly. `[1,]` fails here at column 4.
        if (*peek == close)
            return fail(peeked("trailing comma"));
        return true;
    }

    std::string at(std::string message, std::size_t index) const
    {
        std::size_t line = 1;
        std::size_t column = 0;
        for (std::size_t i = 0; i < index; ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return message.append(" at line ")
            .append(std::to_string(line))
            .append(" column ")
            .append(std::to_string(column));
    }

    // An error about the character just looked at: it counts as read.
    std::string peeked(std::string message) const
    {
        // The cap matters at the end of input, where there is no character left to count: in `[1`
        // m_index is 2, and the column stays 2.
        return at(std::move(message), std::min(m_index + 1, m_text.size()));
    }

    // Empty at the end of input. An empty optional is unequal to every character, so number() can
    // compare `peek() == '.'` without testing for the end first.
    std::optional<unsigned char> peek() const
    {
        if (m_index < m_text.size())
            return static_cast<unsigned char>(m_text[m_index]);
        return std::nullopt;
    }

    std::optional<unsigned char> skip_whitespace()
    {
        while (m_index < m_text.size()) {
            char c = m_text[m_index];
            // JSON allows just these four; anything else, such as a form feed, goes back to the
            // caller as an ordinary character.
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return static_cast<unsigned char>(c);
            ++m_index;
        }
        return std::nullopt;
    }

    Result<> ident(std::string_view rest)
    {
        for (char expected : rest) {
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a value"));
            // Consumed before it is judged, so `nulx` is reported at column 4, the x itself.
            if (m_text[m_index++] != expected)
                return fail(located("expected ident"));
        }
        return {};
    }

    // From a '-' or a digit to the end of the number.
    Result<> number()
    {
        // The callers have already seen a character here, so this access needs no bounds check.
        // After a lone `-` the input may be over, hence the test that follows.
        if (m_text[m_index] == '-')
            ++m_index;
        if (m_index == m_text.size())
            return fail(located("EOF while parsing a value"));
        char first = m_text[m_index++];
        // A leading zero must be the whole integer part: `0` and `0.5` pass, `01` is refused at
        // the 1.
        if (first == '0') {
            if (auto next = peek(); next && is_digit(*next))
                return fail(peeked("invalid number"));
        } else if (is_digit(static_cast<unsigned char>(first))) {
            while (auto next = peek()) {
                if (!is_digit(*next))
                    break;
                ++m_index;
            }
        } else {
            return fail(located("invalid number"));
        }
        if (peek() == '.') {
            ++m_index;
            bool any = false;
            while (auto next = peek()) {
                if (!is_digit(*next))
                    break;
                ++m_index;
                any = true;
            }
            // The point needs a digit after it: `1.` at the end of input reports EOF, `1.x` an
            // invalid number at the x.
            if (!any)
                return fail(peeked(peek() ? "invalid number" : "EOF while parsing a value"));
        }
        // The sign is optional but a digit is not: `1e5` and `1E+5` pass, `1e+` at the end of
        // input reports EOF, and `1ex` is invalid.
        if (auto next = peek(); next == 'e' || next == 'E') {
            ++m_index;
            if (auto sign = peek(); sign == '+' || sign == '-')
                ++m_index;
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a value"));
            if (!is_digit(static_cast<unsigned char>(m_text[m_index++])))
                return fail(located("invalid number"));
            while (auto digit = peek()) {
                if (!is_digit(*digit))
                    break;
                ++m_index;
            }
        }
        // Only grammar has been checked, so `1e999` passes. A character that cannot continue the
        // number, like the bracket in `12]`, is left for the caller.
        return {};
    }

    // After the opening quote, to and including the closing quote. With a null `out` the
    // string is checked but not kept.
    Result<> string(std::string* out)
    {
        for (;;) {
            // Plain ASCII is gathered into a run and appended in one step. The run ends at a
            // quote, a backslash, a control character or a non-ASCII byte, each of which is
            // handled separately below.
            std::size_t run = m_index;
            while (m_index < m_text.size()) {
                auto byte = static_cast<unsigned char>(m_text[m_index]);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                    break;
                ++m_index;
            }
            if (out)
                out->append(m_text.substr(run, m_index - run));
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a string"));
            auto byte = static_cast<unsigned char>(m_text[m_index++]);
            if (byte == '"')
                return {};
            if (byte == '\\') {
                if (auto escaped = escape(out); !escaped)
                    return escaped;
                continue;
            }
            if (byte < 0x20)
                return fail(located("control character (\\u0000-\\u001F) found while parsing a string"));
            // m_index already stands past the first byte of the sequence, hence the minus one here
            // and below. For the bytes C3 A9 the length is 2: both are appended and the index
            // moves one further.
            auto sequence = utf8_sequence(m_text, m_index - 1);
            if (!sequence.valid)
                return fail(located("invalid unicode code point"));
            if (out)
                out->append(m_text.substr(m_index - 1, sequence.length));
            m_index += sequence.length - 1;
        }
    }

    // Entered just after the backslash. Once the escape is consumed, string() starts a new run
    // behind it.
    Result<> escape(std::string* out)
    {
        if (m_index == m_text.size())
            return fail(located("EOF while parsing a string"));
        char c = m_text[m_index++];
        char plain = 0;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            plain = c;
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            return unicode_escape(out);
        default:
            return fail(located("invalid escape"));
        }
        if (out)
            *out += plain;
        return {};
    }

    Result<std::uint32_t> hex4()
    {
        // m_index never exceeds the text size, so the subtraction cannot wrap. With fewer than
        // four characters left, the index jumps to the end so that the error is placed there.
        if (m_text.size() - m_index < 4) {
            m_index = m_text.size();
            return fail(located("EOF while parsing a string"));
        }
        std::uint32_t value = 0;
        bool valid = true;
        // All four characters are consumed even after a bad one, so the error column is that of
        // the fourth. For `00e9` the value runs 0, 0, 14, 233.
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_index++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                valid = false;
            value = value * 16 + digit;
        }
        if (!valid)
            return fail(located("invalid escape"));
        return value;
    }

    Result<> unicode_escape(std::string* out)
    {
        auto first = hex4();
        if (!first)
            return std::unexpected(std::move(first.error()));
        std::uint32_t unit = *first;
        // 0xDC00 to 0xDFFF can only be the second half of a pair, so one that comes first is
        // refused. Units outside 0xD800 to 0xDFFF are complete code points and are written at
        // once.
        if (unit >= 0xdc00 && unit <= 0xdfff)
            return fail(located("lone leading surrogate in hex escape"));
        if (unit < 0xd800 || unit > 0xdbff) {
            if (out)
                append_utf8(*out, unit);
            return {};
        }
        for (char expected : { '\\', 'u' }) {
            if (m_index == m_text.size())
                return fail(located("EOF while parsing a string"));
            if (m_text[m_index++] != expected)
                return fail(located("unexpected end of hex escape"));
        }
        auto second = hex4();
        if (!second)
            return std::unexpected(std::move(second.error()));
        if (*second < 0xdc00 || *second > 0xdfff)
            return fail(located("lone leading surrogate in hex escape"));
        if (out)
            append_utf8(*out, 0x10000 + ((unit - 0xd800) << 10) + (*second - 0xdc00));
        return {};
    }

    // Skips one whole value, however deeply nested, without recursion.
    Result<> skip()
    {
        // Stands in for the call stack: the last entry tells which bracket closes the current
        // container and whether keys are expected. For `{"a":[1,{}]}` it holds `{`, `{[`, `{[{`,
        // `{[`, `{` and then nothing, which ends the skip.
        std::vector<char> open; // the brackets of the arrays and objects entered
        for (;;) {
            // One value, or the start of a container.
            auto peek = skip_whitespace();
            if (!peek)
                return fail(peeked("EOF while parsing a value"));
            switch (*peek) {
            case 'n':
            case 't':
            case 'f': {
                Token ignored;
                if (auto scalar = next_value(ignored); !scalar)
                    return scalar;
                break;
            }
            case '"':
                ++m_index;
                if (auto skipped = string(nullptr); !skipped)
                    return skipped;
                break;
            case '[':
            case '{': {
                char bracket = static_cast<char>(*peek);
                ++m_index;
                open.push_back(bracket);
                auto next = skip_whitespace();
                // Caught here because another turn of the outer loop would demand an element or
                // key. The `break` below leads to the after-value loop, while `continue` goes back
                // for a first entry.
                if (next == (bracket == '[' ? ']' : '}')) {
                    ++m_index;
                    open.pop_back();
                    break; // an empty container is a whole value
                }
                if (bracket == '[')
                    continue;
                // The key and colon are passed before going round, so the top of the outer loop
                // can expect a value in objects and arrays alike.
                if (auto key = skip_key(next); !key)
                    return key;
                continue;
            }
            default:
                if (*peek == '-' || is_digit(*peek)) {
                    if (auto scanned = number(); !scanned)
                        return scanned;
                    break;
                }
                return fail(peeked("expected value"));
            }

            // After a value: close the containers it ends, or pass a comma to the next one.
            for (;;) {
                // Nothing is open any more, so the skip ends right behind the value and leaves any
                // comma of the enclosing container unread.
                if (open.empty())
                    return {};
                bool list = open.back() == '[';
                auto next = skip_whitespace();
                if (!next)
                    return fail(peeked(list ? "EOF while parsing a list" : "EOF while parsing an object"));
                // A closed container is itself a value in its parent, so the same checks run again
                // for the next bracket, as in `]]`.
                if (*next == (list ? ']' : '}')) {
                    ++m_index;
                    open.pop_back();
                    continue;
                }
                if (*next != ',')
                    return fail(peeked(list ? "expected `,` or `]`" : "expected `,` or `}`"));
                ++m_index;
                auto after = skip_whitespace();
                // If the input ended after the comma, `after` is empty and matches neither
                // bracket; the outer loop or skip_key() then reports the end.
                if (after == (list ? ']' : '}'))
                    return fail(peeked("trailing comma"));
                if (!list) {
                    if (auto key = skip_key(after); !key)
                        return key;
                }
                break;
            }
        }
    }

    // A key and its colon inside a skipped object; `next` is the character looked at.
    Result<> skip_key(std::optional<unsigned char> next)
    {
        if (!next)
            return fail(peeked("EOF while parsing an object"));
        if (*next != '"')
            return fail(peeked("key must be a string"));
        ++m_index;
        if (auto key = string(nullptr); !key)
            return key;
        return member_value();
    }

    std::string_view m_text;
    // The next unread byte; equal to m_text.size() when all is read.
    std::size_t m_index { 0 };
    // One entry per array or object entered: whether no entry has been read from it yet.
    std::vector<char> m_first;
};

// Reads from a parsed Value with the same decoders; messages carry no position.
class ValueSource final : public Source {
public:
    explicit ValueSource(const Value& value)
        : m_current(&value)
    {
    }

    std::string located(std::string message) const override { return message; }

    // Moves nothing: the same value stays current until enter() and a next call, or the parent's
    // next entry, select another.
    Result<> next_value(Token& token) override
    {
        token.kind = m_current->kind();
        token.boolean = m_current->as_bool();
        if (token.kind == Value::Kind::number || token.kind == Value::Kind::string)
            token.text = m_current->as_string();
        else
            token.text.clear();
        return {};
    }

    // The frame remembers the container itself, because m_current moves on to its children.
    void enter() override { m_frames.push_back({ m_current, 0 }); }

    Result<bool> next_key(std::string& key) override
    {
        auto& frame = m_frames.back();
        const auto& members = frame.container->as_object();
        if (frame.next == members.size())
            return false;
        // Taking the member also selects its value and moves the frame past it, so member_value()
        // and skip_value() have nothing left to do.
        const auto& member = members[frame.next++];
        key = member.key;
        m_current = &member.value;
        return true;
    }

    Result<> member_value() override { return {}; }
    Result<> skip_value() override { return {}; }

    Result<> leave_object() override
    {
        // m_current is not reset; the parent's next key or element sets it anew.
        m_frames.pop_back();
        return {};
    }

    Result<bool> next_element() override
    {
        auto& frame = m_frames.back();
        const auto& items = frame.container->as_array();
        if (frame.next == items.size())
            return false;
        m_current = &items[frame.next++];
        return true;
    }

    Result<> leave_array() override
    {
        m_frames.pop_back();
        return {};
    }

    Result<> finish() override { return {}; }

private:
    // `next` is the index of the entry to hand out next; when it reaches the container's size, the
    // iteration is over.
    struct Frame {
        const Value* container;
        std::size_t next;
    };

    // Points into the caller's Value, which must stay alive and unchanged while this source is in
    // use.
    const Value* m_current;
    std::vector<Frame> m_frames;
};

} // namespace

// On failure the partly filled token is dropped and only the error is passed on.
Result<Token> next_token(Source& in)
{
    Token token;
    if (auto read = in.next_value(token); !read)
        return std::unexpected(std::move(read.error()));
    return token;
}

// The source keeps a view and no copy, so the bytes behind `text` must outlive it.
std::unique_ptr<Source> text_source(std::string_view text) { return std::make_unique<TextSource>(text); }

std::unique_ptr<Source> value_source(const Value& value) { return std::make_unique<ValueSource>(value); }

} // namespace corvane::json::detail
