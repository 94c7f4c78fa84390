#include "Pipes.h"

#include "PosixErrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

Pipe make_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw ProcessError(os_error("cannot make a pipe", errno));
    return {ends[0], ends[1]};
}

bool write_pipe(PipeHandle handle, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd_of(handle), bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::size_t read_pipe(PipeHandle handle, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(fd_of(handle), data, size);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

void close_pipe(PipeHandle handle) { close(fd_of(handle)); }
