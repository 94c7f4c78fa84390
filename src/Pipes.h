#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// The platform's pipes, which join the two processes of the program.

class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A pipe end: a file descriptor on POSIX, a HANDLE value on Windows.
using PipeHandle = std::intptr_t;

struct Pipe {
    PipeHandle read_end;
    PipeHandle write_end;
};

// A pipe whose ends no started process inherits unless it is handed over by name.
Pipe make_pipe();
// Writes all bytes; false when the reading end has gone.
bool write_pipe(PipeHandle handle, const void* data, std::size_t size);
// Reads up to `size` bytes, waiting for at least one; 0 when the writing end has gone.
std::size_t read_pipe(PipeHandle handle, void* data, std::size_t size);
void close_pipe(PipeHandle handle);
