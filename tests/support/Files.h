#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsFilesPlatform.h"

// Whole files, byte for byte, for tests that prepare or check what the program reads
// and writes.

// The file's bytes; nothing when it cannot be read.
inline std::optional<std::string> file_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The file's bytes, empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) { return file_bytes(path).value_or(""); }

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Lines as the program writes them into its files: each ended by the platform's line end.
inline std::string text_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + std::string(PLATFORM_LINE_END);
    return text;
}
