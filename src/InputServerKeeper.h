#pragma once

#include "ControllerDesk.h"
#include "InputServerProcess.h"
#include "PipeLink.h"
#include "SensitivityQueue.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The pace of restarts of an input server that keeps ending: the first wait is
// FIRST_WAIT, each further one twice the last, up to LONGEST_WAIT. One that ran for
// SETTLED or longer counts as working, and the count starts afresh.
class RestartBackOff {
public:
    static constexpr std::chrono::milliseconds FIRST_WAIT{1000};
    static constexpr std::chrono::milliseconds LONGEST_WAIT{30000};
    static constexpr std::chrono::milliseconds SETTLED{60000};

    // The wait before the next start, given how long the input server that ended ran.
    std::chrono::milliseconds next_wait(std::chrono::steady_clock::duration ran);

private:
    std::chrono::milliseconds wait_ = FIRST_WAIT;
};

// What an ended input server means for the user: the tray icon's tooltip while it is
// being restarted, or, when it cannot run at all (a channel's port is taken), the
// reason to give the user before the program ends.
struct InputServerVerdict {
    std::optional<std::string> cannot_run;
    wxString stopped_tooltip;
};
InputServerVerdict judge_input_server_end(const ProcessEnd& end);

// The tray icon's tooltip for what a running input server reports: empty while remote
// control works, otherwise why it does not.
wxString remote_control_tooltip(const std::string& off_reason);

// The main process's care of the input server: starts it with a fresh sensitivity
// queue and a fresh link to the controller desk, notices at once when it ends by any road but Exit, collects it, logs it and
// starts a new one (with the sensitivity last put) after a back-off; at Exit asks it
// to end and, after a grace, kills it. What the input server reports about remote
// control goes to the tooltip. GUI thread only.
class InputServerKeeper {
public:
    static constexpr std::chrono::milliseconds FIRST_REPORT_LIMIT{5000};

    InputServerKeeper(SensitivityRelay& queue, ControllerDesk& desk);
    ~InputServerKeeper();

    // The first start, before any GUI object exists. Throws ProcessError.
    void start();
    // Once the GUI runs: from now on an end is noticed. `show_status` gets the tray
    // icon's tooltip whenever it changes; `give_up` gets the reason when the input
    // server cannot run at all, and must end the program.
    void watch(std::function<void(const wxString&)> show_status, std::function<void(const std::string&)> give_up);
    // Runs `then` once, on the GUI thread, when the input server has said whether
    // remote control works, unless it says that the desktop waits for the user's
    // consent: then once the user has answered. Also when the input server ends, or
    // has said nothing for FIRST_REPORT_LIMIT. For the window that is shown where there
    // is no tray, which would otherwise come up over the desktop's consent dialog and
    // take the keyboard from it. Call once, after `watch`.
    void when_remote_control_settled(std::function<void()> then);
    // Exit: asks the input server to end and starts no other; does not wait.
    void request_end();
    // The end of the main process: waits a short grace for the input server to end,
    // kills it if it has not, and collects it. Call before the GUI is torn down.
    void finish();

private:
    void start_process();
    void watch_process();
    void on_status(std::intptr_t id, const std::string& off_reason);
    // The reports of an input server that has ended or been replaced go unread.
    void stop_reading_status();
    void show(const wxString& status);
    void settle();
    void on_ended(const ProcessEnd& end);
    void restart();

    SensitivityRelay& queue_;
    ControllerDesk& desk_;
    std::unique_ptr<InputServerProcess> process_;
    // The running input server's reports; read once the GUI runs, waiting in the pipe
    // until then.
    std::optional<PipeHandle> status_read_end_;
    std::unique_ptr<PipeLineReader> status_;
    std::chrono::steady_clock::time_point started_at_;
    RestartBackOff back_off_;
    std::unique_ptr<wxTimer> restart_timer_;
    std::function<void(const wxString&)> show_status_;
    // What show_status_ was given last.
    wxString shown_status_;
    bool settled_ = false;
    std::function<void()> on_settled_;
    std::unique_ptr<wxTimer> first_report_timer_;
    std::function<void(const std::string&)> give_up_;
    bool ending_ = false;
};
