#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The real program, started in a working folder of its own that holds the pictures
// (and whatever settings files the test writes first).
class ProgramUnderTest {
public:
    ProgramUnderTest()
    {
        for (const char* asset : {"icon.png", "header.png"})
            std::filesystem::copy_file(std::filesystem::path(VANTALOO_BIN_DIR) / asset, folder.path() / asset);
    }

    // Ends the program and waits for its input server too, so the next test finds
    // the channel ports free.
    ~ProgramUnderTest();

    // Starts the program (or a command that runs it, such as its launcher).
    void launch(const std::vector<std::string>& command = {VANTALOO_EXE},
                const std::map<std::string, std::string>& environment = {}, const std::string& working_dir = "")
    {
        process = std::make_unique<Subprocess>(command, environment, working_dir);
    }

    // Starts it and waits until both channels are bound.
    ::testing::AssertionResult start(const std::vector<std::string>& command = {VANTALOO_EXE},
                                     const std::map<std::string, std::string>& environment = {},
                                     const std::string& working_dir = "")
    {
        launch(command, environment, working_dir);
        if (process->wait_for_line("create socket", 30000ms, 2))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the channels were not bound; output: "
                                             << ::testing::PrintToString(process->out_lines())
                                             << " errors: " << ::testing::PrintToString(process->err_lines());
    }

    // The input server: the main process's one child.
    pid_t input_server() const;
    // A field of a process's status ("SigIgn", "VmRSS", ...), as it stands after the
    // colon; empty when the process or the field is not there.
    static std::string status_field(pid_t pid, const std::string& field);
    // A memory figure of a process from its status, in KiB: "VmRSS" for all resident
    // memory, "RssAnon" for the private part that is not mapped from files.
    static long memory_kib(pid_t pid, const std::string& field = "VmRSS");
    // The session a process belongs to, from its stat line; -1 when it has gone.
    static pid_t session_of(pid_t pid);
    // The processes running the program's executable, zombies left out (tests that
    // start the program never overlap).
    static std::vector<pid_t> running_copies();
    // Both channels answer a request: a mouse packet without motion and a key message
    // that presses nothing (a code that is refused with a log line).
    static bool channels_answer();
    // The children of `parent`, and those of them that have ended and wait to be collected.
    static std::vector<pid_t> children_of(pid_t parent);
    static std::vector<pid_t> zombies_of(pid_t parent);
    // The open descriptors of a process, each as its number, a space and its target.
    static std::vector<std::string> open_descriptors(pid_t pid);
    // True once the process has ended (or is a zombie waiting for its parent).
    static bool gone(pid_t pid);

    TempWorkingDir folder;
    std::unique_ptr<Subprocess> process;
};
