/*
 * Raises the process's soft limit on open descriptors to its hard limit; a failed read or write of
 * the limit is logged with the system's error text, and the old limit stays.
 */
#include "DescriptorLimit.h"

#include "Log.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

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
