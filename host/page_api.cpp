#include "host/page_api.h"

#include "host/bridge_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::host {

namespace {

template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
    using Element = T;
};

template <class T> struct IsVector : std::false_type {
};
template <class T> struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};

bool is_identifier(std::string_view name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!word)
            return false;
    }
    return true;
}

std::string property_name(std::string_view name) { return is_identifier(name) ? std::string(name) : json::quote(name); }

// Writes each record once, after the records its fields use, in the order the tables first
// reach them.
class Writer {
public:
    template <class T> std::string type_of()
    {
        if constexpr (std::is_same_v<T, std::string>)
            return "string";
        else if constexpr (std::is_same_v<T, bool>)
            return "boolean";
        else if constexpr (IsOptional<T>::value)
            return type_of<typename IsOptional<T>::Element>() + " | null";
        else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, json::uint128>)
            return "number";
        else if constexpr (IsVector<T>::value)
            return type_of<typename IsVector<T>::Element>() + "[]";
        else if constexpr (json::Record<T>) {
            write_record<T>();
            return std::string(T::json_name);
        } else
            static_assert(sizeof(T) == 0, "a bridge type the page cannot be told about");
    }

    // The fields of a record as an inline object type, e.g. "{ id: string }".
    template <class T> std::string inline_fields()
    {
        std::string out;
        std::apply([&](const auto&... field) { ((out += field_text<T>(field) + "; "), ...); }, T::json_fields());
        if (out.empty())
            return "Record<string, never>";
        out.resize(out.size() - 2);
        return "{ " + out + " }";
    }

    std::string records() const { return m_records; }

    // The words of every field that takes a few fixed ones, as a value the page can check what
    // it receives against: `{ Record: { field: ["a", "b"] } }`.
    std::string choices() const
    {
        std::string out = "export const fieldChoices = {\n";
        for (const auto& [record, fields] : m_choices) {
            out += "    " + record + ": {\n";
            for (const auto& [key, words] : fields)
                out += "        " + key + ": [" + words + "],\n";
            out += "    },\n";
        }
        return out + "} as const;\n\n";
    }

private:
    template <class T, class F> std::string field_text(const F& field)
    {
        using Type = std::remove_cvref_t<decltype(std::declval<T&>().*(field.member))>;
        if (!field.choices.empty()) {
            std::string words;
            for (auto word : field.choices)
                words += (words.empty() ? "" : ", ") + json::quote(word);
            remember_choices(std::string(T::json_name), property_name(field.key), words);
            std::string alternatives;
            for (auto word : field.choices)
                alternatives += (alternatives.empty() ? "" : " | ") + json::quote(word);
            return property_name(field.key) + ": " + alternatives;
        }
        return property_name(field.key) + ": " + type_of<Type>();
    }

    void remember_choices(const std::string& record, const std::string& key, const std::string& words)
    {
        auto found = std::find_if(m_choices.begin(), m_choices.end(), [&](const auto& r) { return r.first == record; });
        if (found == m_choices.end()) {
            m_choices.push_back({ record, {} });
            found = std::prev(m_choices.end());
        }
        for (const auto& [known, _] : found->second) {
            if (known == key)
                return;
        }
        found->second.push_back({ key, words });
    }

    template <class T> void write_record()
    {
        std::string name(T::json_name);
        if (!m_written.insert(name).second)
            return;
        std::vector<std::string> lines;
        std::apply([&](const auto&... field) { (lines.push_back(field_text<T>(field)), ...); }, T::json_fields());
        std::string text = "export interface " + name + " {\n";
        for (auto& line : lines)
            text += "    " + line + ";\n";
        text += "}\n\n";
        m_records += text;
    }

    std::set<std::string> m_written;
    std::string m_records;
    // In the order the records are first reached.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> m_choices;
};

} // namespace

std::string page_api_typescript()
{
    Writer writer;
    std::string commands = "export interface HostCommands {\n";
    std::apply(
        [&](const auto&... row) {
            auto one = [&](const auto& command) {
                using Row = std::remove_cvref_t<decltype(command)>;
                std::string args = writer.template inline_fields<typename Row::Arguments>();
                std::string result;
                if constexpr (std::is_void_v<typename Row::Answer>)
                    result = "null";
                else
                    result = writer.template type_of<typename Row::Answer>();
                commands
                    += "    " + property_name(command.name) + ": { args: " + args + "; result: " + result + " };\n";
            };
            (one(row), ...);
        },
        bridge_commands);
    commands += "}\n\n";

    std::string events = "export interface HostEvents {\n";
    std::apply(
        [&](const auto&... row) {
            auto one = [&](const auto& event) {
                using Row = std::remove_cvref_t<decltype(event)>;
                events += "    " + property_name(event.name) + ": " + writer.template type_of<typename Row::Data>()
                    + ";\n";
            };
            (one(row), ...);
        },
        bridge_events);
    events += "}\n\n";

    return "// Generated from the host's bridge table by corvane-host-api-ts; do not edit.\n\n" + writer.records()
        + commands + events + writer.choices()
        + "export type CommandName = keyof HostCommands;\nexport type EventName = keyof HostEvents;\n";
}

} // namespace corvane::host
