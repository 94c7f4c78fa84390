#include "Client.h"
#include "InputServerProcess.h"
#include "ShutdownRequests.h"
#include "SysTray.h"
#include "UserFolder.h"

// Both processes first make their standard streams safe to use: a closed one gets
// the null device, so that no pipe of the program takes its number, and a reader of
// standard output that goes away ends neither process.
// The role check comes next: the input server process is this same program started
// with a marker, and it must never create a GUI object. An installed program's main
// process is started with a marker too, which sends it to the user's own folder.
int main(int argc, char** argv)
{
    open_closed_standard_streams();
    ignore_writes_to_closed_pipes();
    if (const auto handles = input_server_handles(argc, argv))
        serve_input(*handles);
    return launch_main_process(starts_in_user_folder(argc, argv));
}
