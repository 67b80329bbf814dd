#pragma once

// A small JSON reader for test data files, kept apart from the product's own reader so that
// conformance tests do not depend on the code they sit next to. It throws on malformed
// input: it only ever reads files that ship with the tests.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::vector<std::pair<std::string, JsonValue>> object;

    bool is_null() const { return kind == Kind::null; }
    bool is_string() const { return kind == Kind::string; }
    bool is_object() const { return kind == Kind::object; }

    // The member named `key`, or nullptr when this is not an object or has no such member.
    const JsonValue* find(std::string_view key) const
    {
        for (const auto& [name, value] : object) {
            if (name == key)
                return &value;
        }
        return nullptr;
    }
};

class MiniJsonReader {
public:
    explicit MiniJsonReader(std::string_view text)
        : m_text(text)
    {
    }

    JsonValue read_document()
    {
        JsonValue value = read_value();
        skip_space();
        if (m_pos != m_text.size())
            error("trailing characters");
        return value;
    }

private:
    [[noreturn]] void error(const std::string& what) const
    {
        throw std::runtime_error("mini_json: " + what + " at byte " + std::to_string(m_pos));
    }

    void skip_space()
    {
        while (m_pos < m_text.size()
            && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    char next()
    {
        if (m_pos >= m_text.size())
            error("unexpected end");
        return m_text[m_pos++];
    }

    void expect_word(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            error("unexpected word");
        m_pos += word.size();
    }

    JsonValue read_value()
    {
        skip_space();
        JsonValue value;
        if (m_pos >= m_text.size())
            error("unexpected end");
        char c = m_text[m_pos];
        if (c == '{') {
            ++m_pos;
            value.kind = JsonValue::Kind::object;
            skip_space();
            if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                ++m_pos;
                return value;
            }
            for (;;) {
                skip_space();
                if (next() != '"')
                    error("expected a key");
                std::string key = read_string_body();
                skip_space();
                if (next() != ':')
                    error("expected ':'");
                value.object.emplace_back(std::move(key), read_value());
                skip_space();
                char separator = next();
                if (separator == '}')
                    return value;
                if (separator != ',')
                    error("expected ',' or '}'");
            }
        }
        if (c == '[') {
            ++m_pos;
            value.kind = JsonValue::Kind::array;
            skip_space();
            if (m_pos < m_text.size() && m_text[m_pos] == ']') {
                ++m_pos;
                return value;
            }
            for (;;) {
                value.array.push_back(read_value());
                skip_space();
                char separator = next();
                if (separator == ']')
                    return value;
                if (separator != ',')
                    error("expected ',' or ']'");
            }
        }
        if (c == '"') {
            ++m_pos;
            value.kind = JsonValue::Kind::string;
            value.string = read_string_body();
            return value;
        }
        if (c == 't') {
            expect_word("true");
            value.kind = JsonValue::Kind::boolean;
            value.boolean = true;
            return value;
        }
        if (c == 'f') {
            expect_word("false");
            value.kind = JsonValue::Kind::boolean;
            return value;
        }
        if (c == 'n') {
            expect_word("null");
            return value;
        }
        std::size_t start = m_pos;
        while (
            m_pos < m_text.size() && std::string_view("+-0123456789.eE").find(m_text[m_pos]) != std::string_view::npos)
            ++m_pos;
        if (start == m_pos)
            error("expected a value");
        value.kind = JsonValue::Kind::number;
        value.number = std::stod(std::string(m_text.substr(start, m_pos - start)));
        return value;
    }

    unsigned read_hex4()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = next();
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                error("bad \\u escape");
        }
        return value;
    }

    static void append_utf8(std::string& out, unsigned c)
    {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // Reads after the opening quote up to and including the closing one. A lone surrogate
    // escape becomes U+FFFD, as a browser does when such a string reaches a URL API.
    std::string read_string_body()
    {
        std::string out;
        for (;;) {
            char c = next();
            if (c == '"')
                return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            char escape = next();
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escape);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                unsigned code = read_hex4();
                if (code >= 0xD800 && code <= 0xDBFF && m_text.substr(m_pos, 2) == "\\u") {
                    std::size_t saved = m_pos;
                    m_pos += 2;
                    unsigned low = read_hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    m_pos = saved;
                }
                if (code >= 0xD800 && code <= 0xDFFF)
                    code = 0xFFFD;
                append_utf8(out, code);
                break;
            }
            default:
                error("bad escape");
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

inline JsonValue parse_json(std::string_view text) { return MiniJsonReader(text).read_document(); }

inline JsonValue read_json_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("mini_json: cannot open " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return parse_json(contents.str());
}

} // namespace corvane::testing
