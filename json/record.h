#pragma once

// Declaring a record: a plain struct that lists its fields once, for both the decoder
// (json/decode.h) and the writer (json/writer.h). See json/json.h for the rules.

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvane::json {

// Whether a record's text must carry a field. A field added to a file format after files of it
// exist is `defaulted`: an older file without it reads with the member's own initial value.
enum class Presence { required, defaulted };

// One field of a record: its JSON key and the member that holds it. A text field that only
// ever holds one of a few fixed words names them as its choices: the shell page's generated
// types then allow exactly those words. The reader and the writers do not look at them (the
// code that fills or reads the field keeps to them).
template <class Owner, class Type> struct Field {
    std::string_view key;
    Type Owner::*member;
    std::span<const std::string_view> choices {};
    Presence presence = Presence::required;
};

template <class Owner, class Type> constexpr Field<Owner, Type> field(std::string_view key, Type Owner::*member)
{
    return { key, member, {}, Presence::required };
}

// `choices` must live as long as the program: declare it `inline constexpr` beside the record.
template <class Owner, std::size_t N>
constexpr Field<Owner, std::string> field(
    std::string_view key, std::string Owner::*member, const std::array<std::string_view, N>& choices)
{
    return { key, member, std::span<const std::string_view>(choices), Presence::required };
}

// A field that older text may leave out; the writers always write it.
template <class Owner, class Type>
constexpr Field<Owner, Type> defaulted_field(std::string_view key, Type Owner::*member)
{
    return { key, member, {}, Presence::defaulted };
}

// A defaulted text field that holds one of a few fixed words.
template <class Owner, std::size_t N>
constexpr Field<Owner, std::string> defaulted_field(
    std::string_view key, std::string Owner::*member, const std::array<std::string_view, N>& choices)
{
    return { key, member, std::span<const std::string_view>(choices), Presence::defaulted };
}

template <class T>
concept Record = std::convertible_to<decltype(T::json_name), std::string_view> && requires
{
    T::json_fields();
};

} // namespace corvane::json
