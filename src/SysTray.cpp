#include "SysTray.h"

#include "Log.h"
#include "Process.h"
#include "SensitivityQueue.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

namespace {

std::atomic<bool> end_requested{false};

extern "C" void request_end(int) { end_requested.store(true); }

}  // namespace

int launch_main_process()
{
    const Pipe pipe = make_pipe();
    SensitivityQueueWriter queue(pipe.write_end);
    InputServerProcess client(pipe.read_end);
    client.start();
    close_pipe(pipe.read_end);

    std::signal(SIGINT, request_end);
    std::signal(SIGTERM, request_end);
    while (!end_requested.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.kill();
    return 0;
}
