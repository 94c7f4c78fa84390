#include "Client.h"

#include "ApprovalLink.h"
#include "RemoteControlStatus.h"
#include "Discovery/Announcement.h"
#include "Gatekeeper.h"
#include "InputServerEnd.h"
#include "InputServerProcess.h"
#include "Log.h"
#include "ProcessTuning.h"
#include "ProgramStarts.h"

#include <memory>
#include <optional>
#include <thread>

namespace {

// The Client constructor writes its host, always empty, as its first log line.
const std::string& logged(const std::string& host)
{
    log_line(host);
    return host;
}

// The input server's one Client: it lives until the process ends; nothing ever
// destroys it.
std::optional<Client>& the_client()
{
    static std::optional<Client> client;
    return client;
}

// A channel that could not be bound serves nothing; the process ends with a status
// that names it rather than run half deaf.
void end_unless_both_channels_bound(const Client& client)
{
    if (!client.client_keyboard.keyboard_socket.bound)
        std::_Exit(EXIT_KEYBOARD_PORT_TAKEN);
    if (!client.client_mouse.mouse_socket.bound)
        std::_Exit(EXIT_MOUSE_PORT_TAKEN);
}

}  // namespace

Client::Client(SensitivitySource& queue, Input& input)
    : host(),
      client_keyboard(logged(host), input),
      client_mouse(host, queue, input)
{
}

void Client::run()
{
    std::thread([this] { client_keyboard.run(); }).detach();
    std::thread([this] { client_mouse.run(); }).detach();
}

void run(SensitivitySource& queue, Input& input)
{
    std::thread(Announcement::announce).detach();
    the_client().emplace(queue, input);
    the_client()->run();
}

void serve_input(const std::vector<PipeHandle>& handles)
{
    if (handles.size() != 4) {
        log_line("the input server needs four handles, and was given " + std::to_string(handles.size()));
        std::_Exit(EXIT_WRONG_START);
    }
    for (const PipeHandle handle : handles)
        keep_queue_handle_private(handle);
    set_action_pause(0.005);
    prepare_program_starts();
    use_precise_sleeps();
    release_large_buffers_at_once();
    context();

    static const std::unique_ptr<Input> input = make_platform_input();
    static RemoteControlStatusToMain status(handles[3]);
    input->watch_remote_control([](const std::string& off_reason) { status.report(off_reason); });
    end_input_server_on_request(*input);
    // When the main process is gone, by whatever road, nobody can stop this one from
    // the tray any more, nor decide about controllers: end with it rather than keep
    // remote control of the desktop.
    const auto end_with_main_process = [] { end_input_server(*input); };
    static ApprovalLinkToMain approval_link(handles[1], handles[2], end_with_main_process);
    // No controller is admitted before the user's decisions are known.
    approval_link.approvals().wait_until_known();
    if (!start_guarding_channels(approval_link.approvals()))
        std::_Exit(EXIT_GATEKEEPER_FAILED);
    static SensitivityQueueReader queue(handles[0], end_with_main_process);
    run(queue, *input);
    end_unless_both_channels_bound(*the_client());
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}
