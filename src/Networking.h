#pragma once

#include "Wire.h"

#include <zmq.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The command channels: ZeroMQ request/reply pairs over TCP. The desktop holds the
// reply side (Socket_Client, which binds); a controller holds the request side
// (Socket_Server and its two senders, which connect). Failures are logged with
// ZeroMQ's own text and never reach the caller.

constexpr int MOUSE_PORT = 9999;
constexpr int KEYBOARD_PORT = 9997;

// The one messaging context of this process; every socket is made from it.
zmq::context_t& context();

class Socket {
public:
    Socket(std::string host, int port, std::string name);
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    std::string name;
    std::string host;
    int port;
};

// Reply side: a REP socket bound on all interfaces, whatever `host` holds. Its users
// receive and reply on `sock` directly.
class Socket_Client : public Socket {
public:
    Socket_Client(std::string host, int port, std::string name);
    ~Socket_Client();

    void create_socket();
    void reset_socket();

    std::optional<zmq::socket_t> sock;
    bool bound = false;
};

// Receives one request on a reply channel and answers "OK" at once, before anyone
// looks at it. Messaging errors are logged; false then. A channel whose socket could
// not be made serves nothing: the call waits without spinning.
bool receive_and_answer(Socket_Client& channel, zmq::message_t& request);

// Request side: a REQ socket connected in the background, with a poll set for its replies.
class Socket_Server : public Socket {
public:
    Socket_Server(std::string host, int port, std::string name);
    ~Socket_Server();

    void create_socket();
    // The way out of the stuck state that a reply that never came leaves behind.
    void reset_socket();
    // Closes every socket of the process and ends its messaging context; no socket
    // can be made afterwards.
    static void close_all_sock();

    std::optional<zmq::socket_t> sock;
    std::optional<zmq::pollitem_t> poller;

protected:
    // Sends one request and waits up to 3000 ms for its reply: true when it came,
    // false ("Connection Issue") when it did not, empty when an operation failed.
    std::optional<bool> exchange(zmq::const_buffer request);
};

class Socket_Mouse : public Socket_Server {
public:
    Socket_Mouse(std::string host, int port, std::string name);
    std::optional<bool> send_commands();

    std::int32_t mouse_x = 0;
    std::int32_t mouse_y = 0;
    std::int32_t mouse_click = 0;
};

class Socket_Keyboard : public Socket_Server {
public:
    Socket_Keyboard(std::string host, int port, std::string name);
    std::optional<bool> send_commands();

    std::int64_t key = 0;
};
