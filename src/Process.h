#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// The platform's processes and pipes, for the two processes of the program and the
// programs that custom keys start.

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

// Role check: the queue handle when this process was started as the input server.
std::optional<PipeHandle> input_server_queue_handle(int argc, char** argv);

// The input server process, started from this program's own executable with a
// marker, inheriting `queue_read_end` and nothing else but the standard streams.
class InputServerProcess {
public:
    explicit InputServerProcess(PipeHandle queue_read_end);
    void start();
    // Ends the process at once, without waiting; nothing happens when it has ended.
    void kill();

private:
    PipeHandle queue_read_end_;
    std::intptr_t id_ = -1;
};

// Makes the inherited queue handle private to this process, so programs it starts
// later do not inherit it.
void keep_queue_handle_private(PipeHandle handle);

// Asks the system to wake this process's sleeping threads as close to their deadline
// as it can; threads started afterwards inherit it. The input server sleeps twice per
// request, and the default slack would add to each pause.
void use_precise_sleeps();

// Makes large allocations (a request of a MiB, say) go back to the system as soon as
// they are freed, instead of staying in the allocator's pools after a burst of them.
void release_large_buffers_at_once();

// Prepares the input server for starting programs: the null device for their output,
// and collection of the programs that finish so that none is left behind.
void prepare_program_starts();
// Starts the program at `path` with the path as its only argument, no shell, its
// output and error to the null device, inheriting nothing but the standard streams;
// never waits for it. Throws ProcessError when it cannot be started.
void start_program(const std::string& path);
