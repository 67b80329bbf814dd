#pragma once

// Declaring a record: a plain struct that lists its fields once, for both the decoder
// (json/decode.h) and the writer (json/writer.h). See json/json.h for the rules.

#include <concepts>
#include <string_view>

namespace corvane::json {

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

} // namespace corvane::json
