#pragma once

// Number texts as the JSON parts share them: telling integers from fractions, reading a
// number as a double, and the shortest text of a double. Not part of the public interface.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::json::detail {

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool is_integer_text(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// A valid JSON number as a double; none when its magnitude is beyond the largest double.
// Numbers too small for a double become zero of their sign.
std::optional<double> to_double(std::string_view text);

// The shortest text that reads back as the same double, laid out the way the common
// "shortest round trip" printers do: 1.0, 1.5, 0.001, 1e16, 1.5e-7.
std::string float_text(double value);

} // namespace corvane::json::detail
