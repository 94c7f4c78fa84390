#pragma once

#include "ApprovalLink.h"
#include "Controllers.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

class ControllerPrompt;
class ControllersWindow;

// The main process's keeper of the user's decisions about controllers: it loads and
// stores the controllers file, sends every change to the input server that runs, asks
// the user about the controllers the input server reports, and runs the
// "Controllers" window. GUI thread only.
class ControllerDesk {
public:
    // After a prompt about an address went without a decision, the user is not asked
    // about it again for this long: a controller that keeps trying does not nag.
    static constexpr std::chrono::milliseconds QUIET_AFTER_UNANSWERED{120000};
    // More prompts than this at once are not shown; their controllers are asked about
    // again when they connect again.
    static constexpr std::size_t MOST_OPEN_PROMPTS = 3;

    // Loads the controllers file.
    ControllerDesk();
    ~ControllerDesk();
    ControllerDesk(const ControllerDesk&) = delete;
    ControllerDesk& operator=(const ControllerDesk&) = delete;

    // The link to a newly started input server, which gets the decisions at once; empty
    // when none runs.
    void connect(std::unique_ptr<ApprovalLinkToServer> link);
    // The GUI runs: from now on the input server's questions become prompts.
    void start_asking();
    // Exit: every prompt and the "Controllers" window go, without a decision.
    void close_windows();
    void show_controllers_window();

    void decide(const std::string& address, bool allow);
    void remove(const std::string& address);
    void allow_everyone(bool allow);
    const ControllerDecisions& decisions() const { return decisions_; }

private:
    void listen();
    void ask_user(const std::string& address);
    void prompt_gone(const ControllerPrompt& prompt, bool decided);
    // Takes the changed decisions: the input server gets them first, then the file,
    // and prompts about addresses decided by now go.
    void apply(ControllerDecisions next);

    ControllerDecisions decisions_;
    std::unique_ptr<ApprovalLinkToServer> link_;
    bool asking_ = false;
    std::map<std::string, ControllerPrompt*> prompts_;
    std::map<std::string, std::chrono::steady_clock::time_point> quiet_until_;
    ControllersWindow* window_ = nullptr;
};
