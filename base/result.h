#pragma once

#include <expected>
#include <string>

namespace corvane {

// Every fallible operation of the host answers either its value or one human-readable
// message. The message is the whole report: callers prefix it ("failed to ...: ") and pass
// it on, nothing logs it on the side.
template <typename T = void> using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

} // namespace corvane
