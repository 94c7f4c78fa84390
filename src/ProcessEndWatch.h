#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// How a process ended: its exit status, or the signal that ended it.
struct ProcessEnd {
    std::intptr_t id = -1;
    bool by_signal = false;
    int number = 0;  // the exit status or the signal number

    // "exited with status 3", "ended by signal 9".
    std::string describe() const;
};

// The end of a started process, handed from the thread that waits for it to whoever
// watches or waits: once, and to a watcher outside the lock.
class ProcessEndWatch {
public:
    using OnEnd = std::function<void(const ProcessEnd&)>;

    // Records the end and wakes the waiters; `collect`, if given, runs under the same
    // lock as `unless_ended`, so no act of theirs meets a collected process. The
    // watcher is called last, outside the lock.
    void deliver(const ProcessEnd& end, const std::function<void()>& collect = nullptr);
    // Runs `on_end` once the end is delivered, or at once when it has been already.
    void watch(OnEnd on_end);
    // No watcher is called any more.
    void forget_watcher();
    // Runs `act` under the lock unless the end has been delivered.
    void unless_ended(const std::function<void()>& act);
    // The end once delivered; nothing when `timeout` passes first.
    std::optional<ProcessEnd> wait_for(std::chrono::milliseconds timeout);
    ProcessEnd wait();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<ProcessEnd> end_;
    OnEnd on_end_;
};
