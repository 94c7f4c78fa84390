/*
 * Creates the two pipes between the main process and one input server, and carries decisions and
 * asks across them. The main process's end sends each set of decisions as text and reads asks only
 * after `listen`. The server's end gathers decision lines until an empty line, parses them and
 * hands them to the approvals. It writes each asked-about address as one line.
 */
#include "ApprovalLink.h"

#include "Log.h"
#include "Settings.h"

ApprovalPipes make_approval_pipes()
{
    ApprovalPipes pipes{make_pipe(), {}};
    try {
        pipes.asks = make_pipe();
    } catch (const ProcessError&) {
        close_pipe(pipes.decisions.read_end);
        close_pipe(pipes.decisions.write_end);
        throw;
    }
    return pipes;
}

ApprovalLinkToServer::ApprovalLinkToServer(const ApprovalPipes& pipes)
    : decisions_(pipes.decisions.write_end), asks_read_end_(pipes.asks.read_end)
{
}

ApprovalLinkToServer::~ApprovalLinkToServer()
{
    // The asks' read end is closed here only when `listen` never gave it to a reader.
    if (!asks_)
        close_pipe(asks_read_end_);
}

void ApprovalLinkToServer::send(const ControllerDecisions& decisions)
{
    decisions_.send(controllers_text(decisions) + "\n");
}

void ApprovalLinkToServer::listen(std::function<void(const std::string&)> on_ask)
{
    asks_ = std::make_unique<PipeLineReader>(asks_read_end_, std::move(on_ask), nullptr);
}

ApprovalLinkToMain::ApprovalLinkToMain(PipeHandle decisions_read_end, PipeHandle asks_write_end,
                                       std::function<void()> on_closed)
    : asks_(asks_write_end, MOST_WAITING_ASKS),
      approvals_([this](const std::string& address) { asks_.send(address + "\n"); }),
      decisions_(decisions_read_end, [this](const std::string& line) { take_line(line); }, std::move(on_closed))
{
}

void ApprovalLinkToMain::take_line(const std::string& line)
{
    // A line that is empty or only "\r" ends one text. For example, "a", "b" and then "" parse
    // "a\nb\n".
    if (!line.empty() && line != "\r") {
        incoming_ += line + "\n";
        return;
    }
    ControllerDecisions decisions;
    try {
        decisions = parse_controllers(incoming_);
    } catch (const SettingsError& error) {
        // Only the main process writes these; whatever went wrong, nobody is let in by it.
        log_line(std::string("the decisions about controllers could not be read: ") + error.what());
    }
    // On a parse failure, default decisions replace the approvals; the text is dropped either way.
    incoming_.clear();
    approvals_.replace(std::move(decisions));
}
