#include "support/CapturedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

CapturedOutput::CapturedOutput()
{
    std::fflush(stdout);
    char name[] = "/tmp/captured-stdout-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("cannot make a file for standard output");
    path_ = name;
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

CapturedOutput::~CapturedOutput()
{
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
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
        result.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool CapturedOutput::contains(const std::string& line) const
{
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}
