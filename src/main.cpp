#include "Client.h"
#include "Process.h"
#include "SysTray.h"

// The role check comes first: the input server process is this same program started
// with a marker, and it must never create a GUI object.
int main(int argc, char** argv)
{
    if (const auto queue_read_end = input_server_queue_handle(argc, argv))
        serve_input(*queue_read_end);
    return launch_main_process();
}
