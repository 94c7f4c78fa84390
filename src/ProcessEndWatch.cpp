/*
 * One mutex guards the recorded end and the single watcher. deliver records the end and takes the
 * watcher out; watch either stores its watcher or calls it at once. Whichever of the two comes
 * first, the watcher runs once. wait and wait_for block on ended_ until an end is recorded.
 */
#include "ProcessEndWatch.h"

void ProcessEndWatch::deliver(const ProcessEnd& end, const std::function<void()>& collect)
{
    OnEnd on_end;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (collect)
            collect();
        end_ = end;
        // The watcher is taken out and cleared under the lock, so it runs only once. It is called
        // after the lock is released, so it may call this object again.
        on_end = std::move(on_end_);
        on_end_ = nullptr;
    }
    ended_.notify_all();
    if (on_end)
        on_end(end);
}

void ProcessEndWatch::watch(OnEnd on_end)
{
    std::optional<ProcessEnd> end;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end = end_;
        // A watcher is stored only while no end is recorded; once one is, watch calls the watcher
        // itself below.
        if (!end)
            on_end_ = std::move(on_end);
    }
    if (end)
        on_end(*end);
}

void ProcessEndWatch::forget_watcher()
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_end_ = nullptr;
}

void ProcessEndWatch::unless_ended(const std::function<void()>& act)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!end_)
        act();
}

std::optional<ProcessEnd> ProcessEndWatch::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait_for(lock, timeout, [this] { return end_.has_value(); });
    return end_;
}

ProcessEnd ProcessEndWatch::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return end_.has_value(); });
    return *end_;
}
