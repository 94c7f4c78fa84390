#pragma once

#include "support/Eventually.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A program started by a test, with its standard output (and standard error, kept
// apart) collected line by line. The destructor kills it by its PID if it still runs.
class Subprocess {
public:
    Subprocess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& extra_env = {},
               const std::string& working_dir = "");
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void kill_now(int signal_number);
    // Waits for the process to end; returns false when it still runs at the deadline.
    bool wait_exit(std::chrono::milliseconds timeout);
    // The exit code of a process that has ended by itself; empty while it runs and when
    // a signal ended it (a crash, for one).
    std::optional<int> exit_code() const;

    // Waits until the process has closed its standard output and error.
    bool wait_streams_closed(std::chrono::milliseconds timeout);
    std::vector<std::string> out_lines() const;
    std::vector<std::string> err_lines() const;
    // Waits until standard output holds `count` lines equal to `line`.
    bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout, size_t count = 1);

private:
    // What the reading threads collect. They may outlive this object (a grandchild
    // can hold the pipes open), so they share it rather than borrow it.
    struct Collected {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> out;
        std::vector<std::string> err;
        int closed_streams = 0;
    };
    static void read_stream(int fd, std::shared_ptr<Collected> collected, std::vector<std::string> Collected::*into);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int wait_status_ = 0;
    std::shared_ptr<Collected> collected_ = std::make_shared<Collected>();
};

// What a command run to its end left: its exit code (-1 when a signal ended it or it
// had not ended by the deadline) and its output and error lines.
struct Finished {
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

Finished run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 120000ms);

// Runs a command to its end and gives its standard output.
std::string capture_output(const std::vector<std::string>& argv);

// The words of a text, such as the window ids that xdotool prints.
std::vector<std::string> words(const std::string& text);
