#pragma once

#include "Controllers.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The input server's copy of the user's decisions about controllers, read by the
// gatekeeper before it admits a connection and by both receivers before they act on
// a request, and replaced whenever the main process sends newer ones. Readers take
// the current decisions as one whole, so a reader never sees half an update; a
// replacement never waits for readers.
class ControllerApprovals {
public:
    // `ask` takes an address that the user is to be asked about; it must not wait.
    explicit ControllerApprovals(std::function<void(const std::string&)> ask = nullptr);

    Standing standing(const std::string& address) const;
    // Takes newer decisions and tells the listener; the first ones end
    // `wait_until_known`.
    void replace(ControllerDecisions decisions);
    // Has the user asked about `address`; the asker decides how often that happens.
    void ask(const std::string& address) const;
    // `listener` runs after every replacement, on the replacing thread; empty for none.
    void on_change(std::function<void()> listener);
    // Waits until the first decisions have come; before then every address is unknown.
    void wait_until_known();

private:
    std::shared_ptr<const ControllerDecisions> decisions_;
    const std::function<void(const std::string&)> ask_;
    mutable std::mutex mutex_;
    std::condition_variable known_;
    bool has_decisions_ = false;
    std::function<void()> listener_;
};
