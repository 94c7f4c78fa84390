#include "InputServerKeeper.h"

#include "Client.h"
#include "Log.h"
#include "SysTray.h"

#include <wx/app.h>

#include <algorithm>
#include <utility>

namespace {

// How long Exit gives the input server to let go of held keys and buttons and end.
constexpr std::chrono::milliseconds END_GRACE{2000};

std::string input_server_named(const ProcessEnd& end)
{
    return "The input server (pid " + std::to_string(end.id) + ")";
}

// The pipes made for an input server: closed at the end of the scope unless handed on.
class PipesMade {
public:
    PipesMade() = default;
    PipesMade(const PipesMade&) = delete;
    PipesMade& operator=(const PipesMade&) = delete;
    ~PipesMade()
    {
        for (const PipeHandle handle : handles_)
            close_pipe(handle);
    }

    Pipe hold(Pipe pipe)
    {
        handles_.insert(handles_.end(), {pipe.read_end, pipe.write_end});
        return pipe;
    }
    ApprovalPipes hold(ApprovalPipes pipes)
    {
        hold(pipes.decisions);
        hold(pipes.asks);
        return pipes;
    }
    void hand_on() { handles_.clear(); }

private:
    std::vector<PipeHandle> handles_;
};

std::string seconds_text(std::chrono::milliseconds wait)
{
    return std::to_string(wait.count() / 1000) + " s";
}

}  // namespace

std::chrono::milliseconds RestartBackOff::next_wait(std::chrono::steady_clock::duration ran)
{
    if (ran >= SETTLED)
        wait_ = FIRST_WAIT;
    const auto wait = wait_;
    wait_ = std::min(wait_ * 2, LONGEST_WAIT);
    return wait;
}

InputServerVerdict judge_input_server_end(const ProcessEnd& end)
{
    InputServerVerdict verdict;
    if (!end.by_signal && (end.number == EXIT_KEYBOARD_PORT_TAKEN || end.number == EXIT_MOUSE_PORT_TAKEN)) {
        const bool keyboard = end.number == EXIT_KEYBOARD_PORT_TAKEN;
        verdict.cannot_run = "Vantaloo cannot run: TCP port " + std::to_string(keyboard ? KEYBOARD_PORT : MOUSE_PORT) +
                             " (the " + (keyboard ? "keyboard" : "mouse") +
                             " channel) is in use by another program.";
    }
    const bool gatekeeper_failed = !end.by_signal && end.number == EXIT_GATEKEEPER_FAILED;
    const std::string why = gatekeeper_failed ? "the gatekeeper that admits controllers could not start"
                                              : "input server " + end.describe();
    verdict.stopped_tooltip = "Vantaloo: remote control stopped (" + why + "); " +
                              (verdict.cannot_run ? "cannot run" : "restarting");
    return verdict;
}

wxString remote_control_tooltip(const std::string& off_reason)
{
    if (off_reason.empty())
        return TRAY_TOOLTIP;
    return wxString::FromUTF8("Vantaloo: remote control is off (" + off_reason + ")");
}

InputServerKeeper::InputServerKeeper(SensitivityRelay& queue, ControllerDesk& desk)
    : queue_(queue), desk_(desk), shown_status_(TRAY_TOOLTIP)
{
}

InputServerKeeper::~InputServerKeeper() { finish(); }

void InputServerKeeper::start() { start_process(); }

void InputServerKeeper::start_process()
{
    PipesMade made;
    const Pipe queue_pipe = made.hold(make_pipe());
    const ApprovalPipes approval = made.hold(make_approval_pipes());
    const Pipe status = made.hold(make_pipe());
    // The input server's ends, handed over and then closed here, so that each pipe
    // closes when either process ends.
    const std::vector<PipeHandle> handed_over = {queue_pipe.read_end, approval.decisions.read_end,
                                                 approval.asks.write_end, status.write_end};
    process_ = std::make_unique<InputServerProcess>(handed_over);
    made.hand_on();
    for (const PipeHandle handle : handed_over)
        close_pipe(handle);
    started_at_ = std::chrono::steady_clock::now();
    queue_.connect(std::make_unique<SensitivityQueueWriter>(queue_pipe.write_end));
    desk_.connect(std::make_unique<ApprovalLinkToServer>(approval));
    stop_reading_status();
    status_read_end_ = status.read_end;
}

void InputServerKeeper::watch(std::function<void(const wxString&)> show_status,
                              std::function<void(const std::string&)> give_up)
{
    show_status_ = std::move(show_status);
    give_up_ = std::move(give_up);
    restart_timer_ = std::make_unique<wxTimer>();
    restart_timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { restart(); });
    first_report_timer_ = std::make_unique<wxTimer>();
    first_report_timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { settle(); });
    watch_process();
}

void InputServerKeeper::watch_process()
{
    // The waiting threads only hand the news over; the GUI thread acts on it.
    process_->watch([this](const ProcessEnd& end) { wxTheApp->CallAfter([this, end] { on_ended(end); }); });
    const std::intptr_t id = process_->id();
    status_ = std::make_unique<PipeLineReader>(
        *status_read_end_,
        [this, id](const std::string& off_reason) { wxTheApp->CallAfter([this, id, off_reason] { on_status(id, off_reason); }); },
        nullptr);
    status_read_end_.reset();
}

void InputServerKeeper::on_status(std::intptr_t id, const std::string& off_reason)
{
    if (ending_ || !process_ || process_->id() != id)
        return;
    const wxString tooltip = remote_control_tooltip(off_reason);
    if (tooltip != shown_status_)
        log_line("Status shown: " + tooltip.utf8_string());
    show(tooltip);
    if (off_reason != WAITING_FOR_CONSENT) {
        settle();
        return;
    }
    // The desktop asks its user: what waits for the answer waits as long as the user.
    if (first_report_timer_)
        first_report_timer_->Stop();
}

void InputServerKeeper::show(const wxString& status)
{
    shown_status_ = status;
    show_status_(status);
}

void InputServerKeeper::when_remote_control_settled(std::function<void()> then)
{
    if (settled_) {
        then();
        return;
    }
    on_settled_ = std::move(then);
    first_report_timer_->StartOnce(static_cast<int>(FIRST_REPORT_LIMIT.count()));
}

void InputServerKeeper::settle()
{
    if (settled_)
        return;
    settled_ = true;
    if (first_report_timer_)
        first_report_timer_->Stop();
    if (on_settled_)
        std::exchange(on_settled_, nullptr)();
}

void InputServerKeeper::stop_reading_status()
{
    status_.reset();
    if (status_read_end_)
        close_pipe(*status_read_end_);
    status_read_end_.reset();
}

void InputServerKeeper::on_ended(const ProcessEnd& end)
{
    // News of an input server that Exit has ended, or that has been replaced since.
    if (ending_ || !process_ || process_->id() != end.id)
        return;
    const auto ran = std::chrono::steady_clock::now() - started_at_;
    process_->finish(std::chrono::milliseconds(0));
    process_.reset();
    stop_reading_status();
    queue_.connect(nullptr);
    desk_.connect(nullptr);

    const InputServerVerdict verdict = judge_input_server_end(end);
    show(verdict.stopped_tooltip);
    settle();
    if (verdict.cannot_run) {
        log_line(input_server_named(end) + " " + end.describe() + ": " + *verdict.cannot_run);
        give_up_(*verdict.cannot_run);
        return;
    }
    const auto wait = back_off_.next_wait(ran);
    log_line(input_server_named(end) + " " + end.describe() + "; starting a new one in " + seconds_text(wait));
    restart_timer_->StartOnce(static_cast<int>(wait.count()));
}

void InputServerKeeper::restart()
{
    if (ending_)
        return;
    try {
        start_process();
    } catch (const ProcessError& error) {
        const auto wait = back_off_.next_wait(std::chrono::steady_clock::duration::zero());
        log_line(std::string(error.what()) + "; trying again in " + seconds_text(wait));
        show("Vantaloo: remote control stopped (" + std::string(error.what()) + "); restarting");
        restart_timer_->StartOnce(static_cast<int>(wait.count()));
        return;
    }
    log_line("Started a new input server (pid " + std::to_string(process_->id()) + ")");
    show(TRAY_TOOLTIP);
    watch_process();
}

void InputServerKeeper::request_end()
{
    ending_ = true;
    if (restart_timer_)
        restart_timer_->Stop();
    if (process_)
        process_->request_end();
}

void InputServerKeeper::finish()
{
    request_end();
    restart_timer_.reset();
    first_report_timer_.reset();
    if (!process_)
        return;
    const ProcessEnd end = process_->finish(END_GRACE);
    process_.reset();
    stop_reading_status();
    desk_.connect(nullptr);
    log_line(input_server_named(end) + " " + end.describe());
}
