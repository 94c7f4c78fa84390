#pragma once

#include <sys/resource.h>

#include <csignal>

// Makes writes past `bytes` fail with "File too large", as a full disk would; unlike
// permissions, the limit holds for root too. The signal that the limit raises is
// ignored, so that the write call returns the error. Both are inherited by programs
// started while the limit holds.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_limit_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, previous_limit_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_limit_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_limit_{};
    void (*previous_handler_)(int) = nullptr;
};
