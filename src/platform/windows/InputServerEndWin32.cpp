#include "InputServerEnd.h"

#include "Log.h"

#include "Win32Support.h"

#include <thread>

// Windows has no SIGTERM: the main process asks for the end by setting an event named
// after this process's id (see InputServerProcess::request_end). Made here or there,
// whichever comes first: both open one event.
void end_input_server_on_request(Input& input)
{
    const HANDLE request =
        CreateEventW(nullptr, TRUE, FALSE, end_request_event_name(GetCurrentProcessId()).c_str());
    if (request == nullptr) {
        log_line(os_error("cannot wait for requests to end the input server", GetLastError()));
        return;
    }
    std::thread([&input, request] {
        if (WaitForSingleObject(request, INFINITE) == WAIT_OBJECT_0)
            end_input_server(input);
        log_line(os_error("cannot wait for requests to end the input server", GetLastError()));
    }).detach();
}
