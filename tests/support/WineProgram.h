#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WinePrefix.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Lines that a Windows program wrote in text mode, each without the CR of its CR LF.
std::vector<std::string> windows_lines(std::vector<std::string> lines);

// A file of the Windows build (VANTALOO_WINDOWS_BUILD_DIR), such as "vantaloo.exe".
std::filesystem::path windows_build_file(const std::string& name);

// The processes of `prefix` that run the Windows program `name` ("vantaloo.exe",
// "cmd.exe"), by the name wine gives each of its processes; ended ones left out.
std::vector<pid_t> wine_processes(const WinePrefix& prefix, const std::string& name);

// The Windows program under wine, started in a working folder of its own that holds
// the pictures (and whatever settings files the test writes first). The destructor
// kills its main process and waits for its input server to follow, so the next test
// finds the channel ports free.
class WineProgram {
public:
    explicit WineProgram(const WinePrefix& prefix);
    ~WineProgram();
    WineProgram(const WineProgram&) = delete;
    WineProgram& operator=(const WineProgram&) = delete;

    // Starts it and waits until both channels are bound.
    ::testing::AssertionResult start();
    // Its running processes: the main process and its input server while both run.
    std::vector<pid_t> processes() const { return wine_processes(prefix_, "vantaloo.exe"); }
    // Its output lines so far, CR LF read as one line end.
    std::vector<std::string> output() const { return windows_lines(process->out_lines()); }
    // How many lines of its output hold `text`.
    size_t lines_holding(const std::string& text) const;

    TempWorkingDir folder;
    std::unique_ptr<Subprocess> process;

private:
    const WinePrefix& prefix_;
};
