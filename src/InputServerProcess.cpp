/*
 * Stops the input server process in a fixed order, and reads the arguments that tell a started
 * copy of the program that it is the input server and which handles it inherited.
 */
#include "InputServerProcess.h"

#include <cerrno>
#include <cstdlib>

InputServerProcess::~InputServerProcess()
{
    // finish joins the waiting thread, so a thread that is still joinable means finish has not run
    // yet, and the destructor runs it with a two-second grace.
    if (waiter_.joinable())
        finish(std::chrono::seconds(2));
}

void InputServerProcess::watch(std::function<void(const ProcessEnd&)> on_end)
{
    end_watch_->watch(std::move(on_end));
}

ProcessEnd InputServerProcess::finish(std::chrono::milliseconds grace)
{
    // The watcher is dropped before the end is asked for, so an end that finish itself causes
    // never reaches on_end.
    end_watch_->forget_watcher();
    request_end();
    std::optional<ProcessEnd> end = end_watch_->wait_for(grace);
    if (!end) {
        kill_now();
        end = end_watch_->wait();
    }
    waiter_.join();
    return *end;
}

std::optional<std::vector<PipeHandle>> input_server_handles(int argc, char** argv)
{
    if (argc < 3 || argv[1] != INPUT_SERVER_MARKER)
        return std::nullopt;
    std::vector<PipeHandle> handles;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(argv[i], &end, 10);
        // Every argument must be a base-ten number with nothing after it, within long long, and
        // accepted by is_handed_over_handle; one bad argument, e.g. "12x" with end stopping at
        // 'x', rejects the whole role.
        if (*end != '\0' || end == argv[i] || errno != 0 || !is_handed_over_handle(value))
            return std::nullopt;
        handles.push_back(static_cast<PipeHandle>(value));
    }
    return handles;
}
