#pragma once

// The project's own strict JSON reader and writer.
//
// Why not a packaged library: the configuration file and the command bridge need decoding
// errors that name the problem in the user's terms ("missing field `x`", "invalid type:
// string \"7\", expected u32") with the line and column where reading stopped, the first
// problem in reading order, duplicate keys refused, and two byte-exact layouts. No JSON
// library in Debian's archive reports typed decoding errors with positions, so records are
// decoded here straight from the token stream, in input order.
//
// Declaring a record (any subsystem can do this for its own plain structs):
//
//     struct ServiceBounds {
//         double x = 0;
//         double y = 0;
//         static constexpr std::string_view json_name = "ServiceBounds";
//         static constexpr auto json_fields()
//         {
//             return std::tuple { json::field("x", &ServiceBounds::x), json::field("y", &ServiceBounds::y) };
//         }
//     };
//
// The fields are listed once, in declaration order: that order is the order in which the
// writers emit the keys and in which a missing field is looked for. `json_name` appears in
// "invalid type: ..., expected struct ServiceBounds". Field types may be std::string, bool,
// std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t, double, json::uint128,
// std::optional<std::string> (null or a string; absent reads as null), std::vector of a
// record, or another record. A field declared with json::defaulted_field may be absent too: it
// then keeps the value the record starts with (for fields a format gained later).
//
// Reading rules: the input must be an object; keys may come in any order; a key that names
// no field is skipped with its value; a field given twice fails ("duplicate field `x`",
// even with equal values); after the closing brace the first absent field in declaration
// order fails ("missing field `x`"), defaulted fields aside. Integers are refused when written with a fraction or
// an exponent, below zero, or beyond the field's width. Text input may only carry
// whitespace after the top-level value. Invalid UTF-8 and unpaired surrogate escapes are
// errors. Nothing is filled in or normalised.
//
// All functions are pure: safe on any thread, no state between calls.
//
// The parts, each with its own header: value.h (parsed documents), reader.h (the token
// reader over text or a parsed value), record.h (declaring a record), decode.h (reading
// records) and writer.h (the two layouts). This header brings in all of them.

#include "json/decode.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
