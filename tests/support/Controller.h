#pragma once

#include "Networking.h"

#include "support/Eventually.h"
#include "support/Xdotool.h"

#include <chrono>
#include <cstdint>
#include <string>

// How long a test waits for what should come at once: an answer, a window, a file.
constexpr auto PATIENCE = 20000ms;

// A controller's mouse channel: a plain libzmq REQ socket from `source`, one of the
// loopback network's addresses (127.0.0.2, 127.0.0.3, ...), so that the program sees
// each test controller as a machine of its own.
class Controller {
public:
    explicit Controller(const std::string& source) : sock_(context(), zmq::socket_type::req)
    {
        sock_.set(zmq::sockopt::linger, 0);
        sock_.connect("tcp://" + source + ":0;127.0.0.1:" + std::to_string(MOUSE_PORT));
    }

    // Sends a packet that moves the pointer by `dx` (scaled by the sensitivity 3 × 0.75).
    void send_motion(std::int32_t dx)
    {
        const auto packet = encode_mouse_packet({dx, 0, 0});
        sock_.send(zmq::buffer(packet), zmq::send_flags::none);
    }

    // Whether the reply to the last request comes within `wait`.
    bool replied(std::chrono::milliseconds wait)
    {
        zmq::pollitem_t item{sock_.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, wait) == 0)
            return false;
        zmq::message_t reply;
        return sock_.recv(reply, zmq::recv_flags::none) && reply.to_string() == REPLY_OK;
    }

    // One motion to the right, answered; whether the pointer moved.
    bool moves_pointer()
    {
        const int before = pointer_x();
        send_motion(4);
        if (!replied(PATIENCE))
            return false;
        // The receiver answers before it acts: the motion follows the reply.
        return eventually([&] { return pointer_x() != before; }, 2000ms);
    }

private:
    zmq::socket_t sock_;
};
