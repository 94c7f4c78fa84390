#include "InputServerEnd.h"

#include "Log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The handler only writes a byte here; the waiting thread does the work, which a
// signal handler may not.
int request_pipe[2] = {-1, -1};

void note_request(int)
{
    const int saved_errno = errno;
    const char byte = 1;
    (void)!write(request_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

// A handler rather than a blocked signal taken by sigwait: a blocked signal would stay
// blocked in the programs that custom keys start, which inherit the signal mask.
void end_input_server_on_request(Input& input)
{
    if (pipe2(request_pipe, O_CLOEXEC) != 0) {
        log_line(std::string("cannot wait for requests to end the input server: ") + std::strerror(errno));
        return;
    }
    std::thread([&input] {
        char byte;
        while (read(request_pipe[0], &byte, 1) != 1) {
        }
        end_input_server(input);
    }).detach();
    struct sigaction action {};
    action.sa_handler = note_request;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(signal_number, &action, nullptr) != 0)
            log_line("cannot handle signal " + std::to_string(signal_number) + ": " + std::strerror(errno));
    }
}
