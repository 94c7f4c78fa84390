#pragma once

#include "PipeLink.h"

#include <string>

// Whether remote control works, as the input server tells the main process on a pipe
// of its own: one line each time it changes, empty while it works, otherwise why it
// does not (WAITING_FOR_CONSENT, "the user did not allow remote control (Start)").

// The input server's end. Never waits; a facility reports a handful of changes in its life.
class RemoteControlStatusToMain {
public:
    explicit RemoteControlStatusToMain(PipeHandle write_end);

    // `off_reason` is empty while remote control works.
    void report(const std::string& off_reason);

private:
    PipeWriter writer_;
};
