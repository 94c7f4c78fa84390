#include "ProcessTuning.h"

#include "Log.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

void use_precise_sleeps()
{
    // The smallest slack there is; the usual one is 50 microseconds.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void release_large_buffers_at_once()
{
    // A fixed threshold: by default glibc raises it after each large free, and later
    // large requests then stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void raise_descriptor_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        log_line(std::string("cannot read the limit of open descriptors: ") + std::strerror(errno));
        return;
    }
    if (limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        log_line(std::string("cannot raise the limit of open descriptors: ") + std::strerror(errno));
}
