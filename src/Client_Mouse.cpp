#include "Client.h"

#include "Log.h"

#include <cmath>

namespace {

enum Action : std::int32_t { MOTION = 0, CLICK = 1, DOUBLE_CLICK = 2, SCROLL = 3, HOLD = 4, RIGHT_CLICK = 5 };

constexpr double SCALE = 0.75;
// After a scroll or a right click, the motion of this many following non-scroll
// packets is dropped, so the finger lifting off does not drag the pointer.
constexpr int SCROLL_HOLD_OFF = 5;

std::int64_t truncated(double value) { return static_cast<std::int64_t>(std::trunc(value)); }

}  // namespace

Client_Mouse::Client_Mouse(const std::string& host, SensitivitySource& queue, Input& input, int port)
    : queue(queue), sensitivity(1), mouse_socket(host, port, "Mouse"), long_press(false), input_(input),
      connections_lost_seen_(input.connections_lost())
{
    sensitivity = get_sensitvity();
}

int Client_Mouse::get_sensitvity()
{
    if (queue.size() > 0) {
        try {
            return queue.get();
        } catch (const std::exception&) {
            return sensitivity;
        }
    }
    return sensitivity;
}

void Client_Mouse::serve_request(int& scrll_tmr)
{
    zmq::message_t request;
    const Arrival arrival = receive_and_answer(mouse_socket, request);
    // The pass ends 1 ms after the action pauses of its work, counted from the arrival.
    const RequestPace pace(std::chrono::milliseconds(1));
    switch (arrival) {
    case Arrival::request: handle(request, scrll_tmr); break;
    case Arrival::controllers_gone: let_go(); break;
    case Arrival::nothing: break;
    }
    pace.finish();
}

void Client_Mouse::handle(const zmq::message_t& request, int& scrll_tmr)
{
    const auto packet = decode_mouse_packet(request.data(), request.size());
    if (!packet) {
        log_line("mouse packet ignored: " + std::to_string(request.size()) + " bytes instead of " +
                 std::to_string(MOUSE_PACKET_SIZE));
        return;
    }
    // One packet's failure, whatever it is, ends that packet only.
    try {
        act(*packet, scrll_tmr);
    } catch (const std::exception& error) {
        log_line(error.what());
    }
}

void Client_Mouse::forget_hold_if_connection_lost()
{
    const std::uint64_t lost = input_.connections_lost();
    if (lost != connections_lost_seen_) {
        connections_lost_seen_ = lost;
        long_press = false;
    }
}

void Client_Mouse::let_go()
{
    forget_hold_if_connection_lost();
    if (!long_press)
        return;
    long_press = false;
    log_line("Release");
    try {
        input_.release(Button::left);
    } catch (const std::exception& error) {
        log_line(error.what());
    }
}

void Client_Mouse::act(const MousePacket& packet, int& scrll_tmr)
{
    forget_hold_if_connection_lost();
    sensitivity = get_sensitvity();
    const double mousex = packet.dx * static_cast<double>(sensitivity) * SCALE;
    const double mousey = packet.dy * static_cast<double>(sensitivity) * SCALE;

    if (packet.action == SCROLL) {
        input_.scroll(truncated(-mousey / 10));
        scrll_tmr = SCROLL_HOLD_OFF;
    } else if (scrll_tmr <= 0) {
        input_.move(truncated(mousex), truncated(mousey));
    } else {
        --scrll_tmr;
    }

    if (packet.action == HOLD && !long_press) {
        long_press = true;
        input_.press(Button::left);
    } else if (packet.action != HOLD && long_press) {
        long_press = false;
        log_line("Release");
        input_.release(Button::left);
    }

    if (packet.action == CLICK) {
        input_.click(Button::left);
    } else if (packet.action == DOUBLE_CLICK) {
        input_.click(Button::left);
        input_.click(Button::left);
    } else if (packet.action == RIGHT_CLICK) {
        input_.click(Button::right);
        scrll_tmr = SCROLL_HOLD_OFF;
    }
}

void Client_Mouse::receive_commands_mouse()
{
    int scrll_tmr = 0;
    for (;;)
        serve_request(scrll_tmr);
}

void Client_Mouse::run()
{
    for (;;)
        receive_commands_mouse();
}
