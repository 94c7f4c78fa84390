/*
 * Keeps one messaging context and a registry of every wrapper socket, so that close_all_sock can
 * close them before it ends the context. The reply side binds a REP socket with size, handshake
 * and heartbeat limits, guarded by the current Gatekeeper when one exists, with a PULL socket for
 * departure word. receive_and_answer waits on both sockets, answers each request at once and sets
 * aside malformed or no longer allowed ones. The request side connects a REQ socket, and exchange
 * sends one request and waits a bounded time for its reply.
 */
#include "Networking.h"

#include "Gatekeeper.h"
#include "Log.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int REPLY_TIMEOUT_MS = 3000;
// The reply side pings every peer this often and drops one that has not answered
// within the timeout. libzmq peers answer pings by themselves, however idle.
constexpr int HEARTBEAT_INTERVAL_MS = 1000;
constexpr int HEARTBEAT_TIMEOUT_MS = 3000;

zmq::context_t messaging_context;

// Every open wrapper socket, so that close_all_sock can close them before it ends the
// context (ending a context waits for its sockets to close).
std::mutex open_sockets_mutex;
// Holds the addresses of the optional members, not of sockets, so resetting and re-making a socket
// keeps its entry valid; each wrapper must untrack in its destructor before its members are
// destroyed.
std::vector<std::optional<zmq::socket_t>*> open_sockets;

void track(std::optional<zmq::socket_t>& sock)
{
    std::lock_guard<std::mutex> lock(open_sockets_mutex);
    open_sockets.push_back(&sock);
}

void untrack(std::optional<zmq::socket_t>& sock)
{
    std::lock_guard<std::mutex> lock(open_sockets_mutex);
    open_sockets.erase(std::remove(open_sockets.begin(), open_sockets.end(), &sock), open_sockets.end());
}

}  // namespace

zmq::context_t& context() { return messaging_context; }

Socket::Socket(std::string host, int port, std::string name)
    : name(std::move(name)), host(std::move(host)), port(port)
{
}

Socket_Client::Socket_Client(std::string host, int port, std::string name)
    : Socket(std::move(host), port, std::move(name))
{
    // Both optionals are tracked before they hold a socket, so close_all_sock also reaches the
    // sockets that reset_socket makes later.
    track(sock);
    track(departures);
    create_socket();
}

Socket_Client::~Socket_Client()
{
    untrack(departures);
    untrack(sock);
}

void Socket_Client::create_socket()
{
    try {
        sock.emplace(context(), zmq::socket_type::rep);
        sock->set(zmq::sockopt::maxmsgsize, LARGEST_REQUEST);
        sock->set(zmq::sockopt::handshake_ivl, HANDSHAKE_LIMIT_MS);
        sock->set(zmq::sockopt::heartbeat_ivl, HEARTBEAT_INTERVAL_MS);
        sock->set(zmq::sockopt::heartbeat_timeout, HEARTBEAT_TIMEOUT_MS);
        // guard runs on the socket before it is bound. An empty endpoint leaves departures unset,
        // and controllers_gone then always returns false.
        if (Gatekeeper* gatekeeper = Gatekeeper::current()) {
            const std::string endpoint = gatekeeper->guard(*sock, name);
            if (!endpoint.empty()) {
                departures.emplace(context(), zmq::socket_type::pull);
                departures->bind(endpoint);
            }
        }
        // A failure here, e.g. a port already taken, is logged and leaves bound false while sock
        // still holds the unbound socket.
        sock->bind("tcp://*:" + std::to_string(port));
        bound = true;
        log_line("create socket");
    } catch (const zmq::error_t& error) {
        log_line(error.what());
    }
}

void Socket_Client::reset_socket()
{
    departures.reset();
    sock.reset();
    bound = false;
    create_socket();
}

namespace {

// Waits until a request or word of the controllers' departure arrives; true for the latter.
bool controllers_gone(Socket_Client& channel)
{
    // Without a departure socket, the wait is left to the caller's blocking recv.
    if (!channel.departures)
        return false;
    zmq::pollitem_t items[] = {{channel.sock->handle(), 0, ZMQ_POLLIN, 0},
                               {channel.departures->handle(), 0, ZMQ_POLLIN, 0}};
    // A timeout of -1 waits without limit. When both sockets are ready, departure word wins and
    // the request stays queued for the next call.
    zmq::poll(items, 2, std::chrono::milliseconds(-1));
    if (!(items[1].revents & ZMQ_POLLIN))
        return false;
    zmq::message_t word;
    // Drains every queued word, so several departures count as one.
    while (channel.departures->recv(word, zmq::recv_flags::dontwait)) {
    }
    return true;
}

// Takes in the frames that follow the first of a request; gives how many there were.
std::size_t discard_more_frames(zmq::socket_t& sock)
{
    std::size_t more = 0;
    // rcvmore is read after each frame, so a request of three frames leaves 2 here, which is
    // logged as 3.
    while (sock.get(zmq::sockopt::rcvmore)) {
        zmq::message_t frame;
        (void)sock.recv(frame, zmq::recv_flags::none);
        ++more;
    }
    return more;
}

}  // namespace

Arrival receive_and_answer(Socket_Client& channel, zmq::message_t& request)
{
    // A channel without a socket sleeps an hour per call, so the receiver's loop does not spin.
    if (!channel.sock) {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return Arrival::nothing;
    }
    try {
        if (controllers_gone(channel))
            return Arrival::controllers_gone;
        if (!channel.sock->recv(request, zmq::recv_flags::none))
            return Arrival::nothing;
        const std::size_t more = discard_more_frames(*channel.sock);
        // The reply goes out before any check, since a REP socket must answer each request before
        // it can receive the next.
        channel.sock->send(zmq::buffer(REPLY_OK), zmq::send_flags::none);
        if (more > 0) {
            log_line(channel.name + " request ignored: " + std::to_string(more + 1) +
                     " frames instead of one");
            return Arrival::nothing;
        }
        // The user may have removed or refused the controller since it was admitted.
        Gatekeeper* gatekeeper = Gatekeeper::current();
        if (gatekeeper && !gatekeeper->serves(request, channel.name))
            return Arrival::nothing;
        return Arrival::request;
    } catch (const zmq::error_t& error) {
        log_line(error.what());
        return Arrival::nothing;
    }
}

Socket_Server::Socket_Server(std::string host, int port, std::string name)
    : Socket(std::move(host), port, std::move(name))
{
    track(sock);
    create_socket();
}

Socket_Server::~Socket_Server() { untrack(sock); }

void Socket_Server::create_socket()
{
    try {
        sock.emplace(context(), zmq::socket_type::req);
        // With linger 0, closing drops unsent requests instead of waiting for a peer that is not
        // there.
        sock->set(zmq::sockopt::linger, 0);
        const std::string endpoint = "tcp://" + host + ":" + std::to_string(port);
        log_line(endpoint);
        sock->connect(endpoint);
        // The poll set is made only once connect has succeeded; exchange reads its absence as a
        // socket that was never connected.
        poller = zmq::pollitem_t{sock->handle(), 0, ZMQ_POLLIN, 0};
    } catch (const zmq::error_t& error) {
        log_line(error.what());
    }
}

void Socket_Server::reset_socket()
{
    // A new socket drops the REQ state of a request still waiting for its reply, so a new request
    // can be sent.
    poller.reset();
    sock.reset();
    create_socket();
}

void Socket_Server::close_all_sock()
{
    {
        // The optionals are emptied under the lock, so no wrapper can untrack while the loop runs.
        std::lock_guard<std::mutex> lock(open_sockets_mutex);
        for (auto* sock : open_sockets)
            sock->reset();
    }
    messaging_context.close();
}

std::optional<bool> Socket_Server::exchange(zmq::const_buffer request)
{
    // Without a poll set the socket was never connected, and a send on it would
    // wait for a peer for ever.
    if (!sock || !poller) {
        log_line("the request socket is not connected to " + host + ":" + std::to_string(port));
        return std::nullopt;
    }
    try {
        // After a false return, the REQ socket still waits for that reply and refuses a further
        // send until reset_socket.
        sock->send(request, zmq::send_flags::none);
        zmq::pollitem_t items[] = {*poller};
        zmq::poll(items, 1, std::chrono::milliseconds(REPLY_TIMEOUT_MS));
        if (!(items[0].revents & ZMQ_POLLIN)) {
            log_line("Connection Issue");
            return false;
        }
        zmq::message_t reply;
        (void)sock->recv(reply, zmq::recv_flags::none);
        return true;
    } catch (const zmq::error_t& error) {
        log_line(error.what());
        return std::nullopt;
    }
}

Socket_Mouse::Socket_Mouse(std::string host, int port, std::string name)
    : Socket_Server(std::move(host), port, std::move(name))
{
}

std::optional<bool> Socket_Mouse::send_commands()
{
    // The three fields are packed as they stand at the call.
    const auto packet = encode_mouse_packet({mouse_x, mouse_y, mouse_click});
    return exchange(zmq::buffer(packet));
}

Socket_Keyboard::Socket_Keyboard(std::string host, int port, std::string name)
    : Socket_Server(std::move(host), port, std::move(name))
{
}

std::optional<bool> Socket_Keyboard::send_commands()
{
    log_line("Send Command:" + std::to_string(key));
    // The key code is logged as a number, then sent as the text that encode_key_message makes of
    // it.
    const std::string message = encode_key_message(key);
    return exchange(zmq::buffer(message));
}
