#include "InputServerProcess.h"

InputServerProcess::~InputServerProcess()
{
    if (waiter_.joinable())
        finish(std::chrono::seconds(2));
}

void InputServerProcess::watch(std::function<void(const ProcessEnd&)> on_end)
{
    end_watch_->watch(std::move(on_end));
}

ProcessEnd InputServerProcess::finish(std::chrono::milliseconds grace)
{
    end_watch_->forget_watcher();
    request_end();
    std::optional<ProcessEnd> end = end_watch_->wait_for(grace);
    if (!end) {
        kill_now();
        end = end_watch_->wait();
    }
    waiter_.join();
    return *end;
}
