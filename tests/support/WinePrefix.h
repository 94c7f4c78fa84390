#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

// A wine prefix of one test's own: a copy of the prefix that the test run set up once
// (wine's first start takes many seconds), with its own wine server running while it
// lives. It sets WINEPREFIX for this process and everything it starts; the destructor
// ends every wine process of the prefix and removes it.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The command that runs a Windows program of this prefix's.
    static std::vector<std::string> command(const std::string& program, const std::vector<std::string>& arguments = {});
    // The path under which Windows programs see a Linux file (wine's Z: drive).
    static std::string windows_path(const std::filesystem::path& linux_path);

private:
    std::filesystem::path path_;
};
