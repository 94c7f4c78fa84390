#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

// A new file under a random name in the temporary folder, open for writing. (Windows'
// mkstemp would lock the file against the reading of it.)
int new_file(std::string& name)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (std::filesystem::temp_directory_path() / ("captured-stdout-" + std::to_string(random()))).string();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            return fd;
    }
    throw std::runtime_error("cannot make a file for standard output");
}

}  // namespace

CapturedOutput::CapturedOutput()
{
    std::fflush(stdout);
    const int fd = new_file(path_);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

CapturedOutput::~CapturedOutput()
{
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    // GoogleTest writes its failure reports to standard output too: a failed test's
    // reports and log lines are shown rather than lost with the file.
    if (::testing::Test::HasFailure())
        for (const std::string& line : lines())
            std::printf("(captured) %s\n", line.c_str());
    unlink(path_.c_str());
}

std::vector<std::string> CapturedOutput::lines() const
{
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> result;
    std::string all = text.str();
    size_t start = 0, end;
    while ((end = all.find('\n', start)) != std::string::npos) {
        // Windows writes its text streams' lines with CR LF.
        const size_t line_end = end > start && all[end - 1] == '\r' ? end - 1 : end;
        result.push_back(all.substr(start, line_end - start));
        start = end + 1;
    }
    return result;
}

bool CapturedOutput::contains(const std::string& line) const
{
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}
