#pragma once

#include "Networking.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#include <string>

// The load that many controllers put on the program: valid requests mixed with
// malformed ones of every kind, sent in lockstep on fresh request sockets.

constexpr int LOAD_CONTROLLERS = 32;
constexpr int ONE_MIB = 1 << 20;
// Each controller sends one request of the largest size a channel takes, this far
// into its run.
constexpr int LARGEST_REQUEST_AT = 100;

inline std::string mouse_packet(std::int32_t dx, std::int32_t dy, std::int32_t action)
{
    const auto bytes = encode_mouse_packet({dx, dy, action});
    return std::string(bytes.begin(), bytes.end());
}

// Request `i` of a controller on the mouse channel: about one in seven moves the
// pointer, the rest are of every wrong length, one of the largest size taken.
inline std::string mouse_request(int i)
{
    if (i == LARGEST_REQUEST_AT)
        return std::string(LARGEST_REQUEST, '\x7f');
    switch (i % 20) {
    case 0: return mouse_packet(1, -1, 0);
    case 10: return mouse_packet(-1, 1, 0);
    case 5: return mouse_packet(INT32_MIN, INT32_MAX, i % 40 == 5 ? -7 : 3);
    case 1: return std::string(11, '\1');
    case 2: return std::string(13, '\1');
    case 3: return "";
    default: return "garbage";
    }
}

// Request `i` on the keyboard channel: shift and "a" toggled now and then, the rest
// refused for every reason a key message can be refused.
inline std::string key_request(int i)
{
    if (i == LARGEST_REQUEST_AT)
        return std::string(LARGEST_REQUEST, '7');
    switch (i % 20) {
    case 0: return "16";
    case 10: return "97";
    case 1: return "";
    case 2: return "\xff\xfe\x36";
    case 3: return "abc";
    case 4: return "99999999999999999999999";
    case 5: return "-5";
    case 6: return "1114112";
    case 7: return "55296";
    default: return "x";
    }
}

inline zmq::socket_t controller_socket(int port)
{
    zmq::socket_t sock(context(), zmq::socket_type::req);
    sock.set(zmq::sockopt::linger, 0);
    // Generous: under this load a request may wait for every other controller's turn.
    sock.set(zmq::sockopt::rcvtimeo, 120000);
    sock.connect("tcp://127.0.0.1:" + std::to_string(port));
    return sock;
}

// Sends `requests` requests in lockstep and counts the "OK" replies.
inline int exchange_all(int port, int requests, const std::function<std::string(int)>& request_for)
{
    zmq::socket_t sock = controller_socket(port);
    int answered = 0;
    for (int i = 0; i < requests; ++i) {
        sock.send(zmq::buffer(request_for(i)), zmq::send_flags::none);
        zmq::message_t reply;
        if (!sock.recv(reply, zmq::recv_flags::none))
            break;
        answered += reply.to_string() == REPLY_OK;
    }
    return answered;
}

// Every one of the controllers sends `requests` requests on each channel at once;
// gives how many were answered "OK".
inline int load_both_channels(int requests)
{
    std::atomic<int> answered{0};
    std::vector<std::thread> controllers;
    for (int c = 0; c < LOAD_CONTROLLERS; ++c) {
        controllers.emplace_back([&] { answered += exchange_all(MOUSE_PORT, requests, mouse_request); });
        controllers.emplace_back([&] { answered += exchange_all(KEYBOARD_PORT, requests, key_request); });
    }
    for (auto& controller : controllers)
        controller.join();
    return answered.load();
}
