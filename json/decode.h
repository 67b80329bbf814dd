#pragma once

// Decoding records and scalars from the token reader, and the public read<T>() entry
// points. See json/json.h for the reading rules.

#include "base/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::json {

namespace detail {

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
            else if (std::get<i>(fields).presence == Presence::defaulted)
                return;
            else if (missing.empty())
                missing = std::get<i>(fields).key;
        },
        Indices {});
    if (!missing.empty())
        return fail(in.located(std::string("missing field `").append(missing).append("`")));
    return {};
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

} // namespace corvane::json
