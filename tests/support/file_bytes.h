#pragma once

// Whole files as bytes, for tests that compare what was written with what they expect to the
// last byte.

#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>

namespace corvane::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file holds with `text`, creating the file when it is missing.
inline void write_bytes(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace corvane::testing
