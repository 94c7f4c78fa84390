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

// The largest request frame a reply side takes in: far beyond any valid request (12
// bytes, or a key code's few digits). A larger frame closes its connection as soon
// as its size is announced, so no memory is taken for it.
constexpr std::int64_t LARGEST_REQUEST = 4096;

// A peer gets this long to finish its handshake; one that only opened a connection
// holds a descriptor no longer than this. Long enough for the user to decide about a
// controller that connects for the first time while its handshake waits (most answer
// within seconds); short enough that silent connections cannot pile up: a peer gets
// no further than its share of connections per address (Gatekeeper) once it speaks.
constexpr int HANDSHAKE_LIMIT_MS = 15000;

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
// receive and reply on `sock` directly. A peer that has not finished its handshake
// within a few seconds, or that stops answering the socket's heartbeats, is dropped.
// While a Gatekeeper exists the socket is guarded by it (see Gatekeeper.h).
class Socket_Client : public Socket {
public:
    Socket_Client(std::string host, int port, std::string name);
    ~Socket_Client();

    void create_socket();
    void reset_socket();

    std::optional<zmq::socket_t> sock;
    // Set once `sock` is bound.
    bool bound = false;
    // When a gatekeeper watches the channel's connections: a PULL socket on which word
    // comes that the channel's last controller connection has gone.
    std::optional<zmq::socket_t> departures;
};

// What a receiver's wait on its channel ended with.
enum class Arrival {
    // A request, answered "OK" already, to be acted on.
    request,
    // The channel's last controller connection has gone: let go of what it holds.
    controllers_gone,
    // Nothing to act on: a messaging error or a malformed request, answered and
    // logged already.
    nothing,
};

// Waits for one request on a reply channel and answers "OK" at once, before anyone
// looks at it, or for word that the channel's controllers have all gone. A request
// of several frames is one malformed request: all of it is taken in, answered once,
// logged once and not acted on. A request from an address that the user has not
// allowed (removed or refused since it connected) is answered and not acted on. A
// channel whose socket could not be made serves nothing: the call waits without spinning.
Arrival receive_and_answer(Socket_Client& channel, zmq::message_t& request);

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
