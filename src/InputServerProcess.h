#pragma once

#include "Pipes.h"
#include "ProcessEndWatch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The two processes of the program: the main process starts the input server from
// its own executable and hands it the queue's pipe.

// Opens the null device on each of the standard streams (descriptors 0 to 2) that is
// closed, so that no pipe or file opened later takes a standard stream's number: a
// pipe end that became standard output would be written to by every log line.
void open_closed_standard_streams();

// Claims the one running copy of the program for this user and this network stack
// (the channel ports belong to the network stack); the claim lasts until the process
// ends. False when another copy holds it.
bool claim_single_instance();

// The argument that starts this program as the input server; the numbers of the
// handles it inherits follow it.
constexpr std::string_view INPUT_SERVER_MARKER = "--vantaloo-input-server";

// Role check: the handles handed over, in order, when this process was started as the
// input server.
std::optional<std::vector<PipeHandle>> input_server_handles(int argc, char** argv);

// Whether a number given after the marker can be a handle handed over on this platform.
bool is_handed_over_handle(long long value);

// The input server process, started from this program's own executable with a
// marker, inheriting the pipe ends `handed_over` and nothing else but the standard streams. A
// thread of its own waits for its end and collects it, so it never stays a zombie.
class InputServerProcess {
public:
    // Starts it; throws ProcessError when it cannot be started.
    explicit InputServerProcess(const std::vector<PipeHandle>& handed_over);
    // Ends it as `finish` does, unless it has been finished already.
    ~InputServerProcess();
    InputServerProcess(const InputServerProcess&) = delete;
    InputServerProcess& operator=(const InputServerProcess&) = delete;

    std::intptr_t id() const { return id_; }
    // Runs `on_end` once when the process ends by whatever road: on the waiting thread,
    // or at once on the caller's when it has ended already.
    void watch(std::function<void(const ProcessEnd&)> on_end);
    // Asks the process to end (on POSIX: SIGTERM), without waiting. It ends after
    // letting go of what it holds; nothing happens when it has ended.
    void request_end();
    // Asks it to end, gives it up to `grace` to do so, then kills it; returns once it
    // has been collected. `on_end` is no longer called. Call at most once.
    ProcessEnd finish(std::chrono::milliseconds grace);

private:
    // What the platform keeps of the process besides its id (its handles on Windows).
    struct Platform;
    // The waiting thread's body: delivers the process's end once it has ended.
    static void wait_for_end(std::intptr_t id, std::shared_ptr<Platform> platform,
                             std::shared_ptr<ProcessEndWatch> end_watch);
    // Ends the process at once, unless it has ended.
    void kill_now();

    std::intptr_t id_ = -1;
    std::shared_ptr<Platform> platform_;
    std::shared_ptr<ProcessEndWatch> end_watch_ = std::make_shared<ProcessEndWatch>();
    std::thread waiter_;
};

// Makes an inherited handle private to this process, so programs it starts later do
// not inherit it.
void keep_queue_handle_private(PipeHandle handle);
