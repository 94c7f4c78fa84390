#pragma once

#include "ControllerApprovals.h"
#include "PipeLink.h"

#include <functional>
#include <memory>
#include <string>

// What passes between the two processes about controllers, each way on a pipe of its
// own. The main process sends the user's decisions, whole, whenever they change: the
// text of the controllers file followed by an empty line. The input server sends the
// address of each controller that the user is to be asked about, one a line.

// The pipes of one input server: its ends are handed to it at its start.
struct ApprovalPipes {
    Pipe decisions;
    Pipe asks;
};
ApprovalPipes make_approval_pipes();

// The main process's end, for one input server. GUI thread only.
class ApprovalLinkToServer {
public:
    // Takes the main process's two ends of `pipes`; the caller closes the others.
    explicit ApprovalLinkToServer(const ApprovalPipes& pipes);
    ~ApprovalLinkToServer();
    ApprovalLinkToServer(const ApprovalLinkToServer&) = delete;
    ApprovalLinkToServer& operator=(const ApprovalLinkToServer&) = delete;

    // Never waits.
    void send(const ControllerDecisions& decisions);
    // From now on each address asked about goes to `on_ask`, on a thread of the link's
    // own; until then they wait in the pipe. Call once.
    void listen(std::function<void(const std::string&)> on_ask);

private:
    PipeWriter decisions_;
    PipeHandle asks_read_end_;
    std::unique_ptr<PipeLineReader> asks_;
};

// The input server's end. The decisions it receives go into `approvals`; when the main
// process is gone, by whatever road, `on_closed` runs.
class ApprovalLinkToMain {
public:
    // At most this many asks wait for the main process to read them; more are dropped
    // (the controller is asked about again when it connects again).
    static constexpr std::size_t MOST_WAITING_ASKS = 64;

    ApprovalLinkToMain(PipeHandle decisions_read_end, PipeHandle asks_write_end, std::function<void()> on_closed);

    ControllerApprovals& approvals() { return approvals_; }

private:
    void take_line(const std::string& line);

    PipeWriter asks_;
    ControllerApprovals approvals_;
    // The decisions' text received so far; the reading thread's own.
    std::string incoming_;
    PipeLineReader decisions_;
};
