#include "ControllerApprovals.h"

#include <atomic>

ControllerApprovals::ControllerApprovals(std::function<void(const std::string&)> ask)
    : decisions_(std::make_shared<const ControllerDecisions>()), ask_(std::move(ask))
{
}

Standing ControllerApprovals::standing(const std::string& address) const
{
    return std::atomic_load(&decisions_)->standing(address);
}

void ControllerApprovals::replace(ControllerDecisions decisions)
{
    std::atomic_store(&decisions_, std::shared_ptr<const ControllerDecisions>(
                                       std::make_shared<const ControllerDecisions>(std::move(decisions))));
    // The listener runs under the lock, so that it is never called once it has been
    // taken away (its owner may be gone then).
    std::lock_guard<std::mutex> lock(mutex_);
    has_decisions_ = true;
    known_.notify_all();
    if (listener_)
        listener_();
}

void ControllerApprovals::ask(const std::string& address) const
{
    if (ask_)
        ask_(address);
}

void ControllerApprovals::on_change(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void ControllerApprovals::wait_until_known()
{
    std::unique_lock<std::mutex> lock(mutex_);
    known_.wait(lock, [this] { return has_decisions_; });
}
