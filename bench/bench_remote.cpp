// vantaloo-remote's figure: one `vantaloo-remote move` from process start to exit,
// against the bare request time (one packet's round trip on an open connection) to
// the same answering server, both measured in this run.
#include "Networking.h"

#include "support/Subprocess.h"
#include "support/TestDisplay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double micros_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Started and waited for directly: the test support's polling would round the time.
int run_remote_move()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(VANTALOO_REMOTE), const_cast<char*>("--host"), const_cast<char*>("127.0.0.1"),
                    const_cast<char*>("move"), const_cast<char*>("1"), const_cast<char*>("0"), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, VANTALOO_REMOTE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

int main()
{
    constexpr int count = 50;
    TestDisplay display;
    Subprocess bare({VANTALOO_BARE_SERVER});
    if (!bare.wait_for_line("create socket", 20000ms, 2)) {
        std::printf("the bare server did not start\n");
        return 1;
    }

    std::vector<double> requests;
    Socket_Mouse controller("127.0.0.1", MOUSE_PORT, "Mouse");
    controller.send_commands();  // connected before the first measured request
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        controller.send_commands();
        requests.push_back(micros_since(start));
    }

    std::vector<double> commands;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const int status = run_remote_move();
        commands.push_back(micros_since(start));
        if (status != 0) {
            std::printf("vantaloo-remote failed with wait status %d\n", status);
            return 1;
        }
    }

    const double request = median(requests);
    const double command = median(commands);
    std::printf("vantaloo-remote move, start to exit: median %.0f us; bare request %.0f us; ratio %.1f\n",
                command, request, command / request);
}
