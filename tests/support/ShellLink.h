#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// What a Windows shortcut (a .lnk file) starts, read from the file as the shell reads
// it: the target's path, the arguments and the working folder, as UTF-8.
struct ShellLink {
    std::string target;
    std::string arguments;
    std::string working_folder;
};

// Throws std::runtime_error for a file that is no shortcut, or is cut short.
ShellLink read_shell_link(const std::filesystem::path& file);
