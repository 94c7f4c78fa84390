// POSIX signals as shutdown requests.

#include "ShutdownRequests.h"

#include "Log.h"

#include <wx/app.h>

#include <signal.h>

#include <string>

namespace {

void (*shutdown_handler)() = nullptr;

// wx calls this from its main loop, not from the signal handler itself, so it may do
// anything the GUI thread does.
void run_shutdown_handler(int) { shutdown_handler(); }

}  // namespace

void route_shutdown_requests(void (*end_program)())
{
    shutdown_handler = end_program;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        if (!wxTheApp->SetSignalHandler(signal_number, run_shutdown_handler))
            error_line("Cannot handle signal " + std::to_string(signal_number) +
                       "; it ends the program without ending the input server");
    }
}

void ignore_writes_to_closed_pipes()
{
    // A handler that does nothing rather than SIG_IGN: an ignored signal stays ignored
    // in every program started later (the help browser among them), a caught one
    // returns to its default at exec. SA_RESTART: other calls are not interrupted.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}
