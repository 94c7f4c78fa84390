#pragma once

#include <string>
#include <vector>

// Captures this process's standard output (file descriptor 1) into a temporary file
// while it lives, so tests can read the log lines that the code under test writes.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // The whole lines written so far.
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;

private:
    int saved_stdout_;
    std::string path_;
};
