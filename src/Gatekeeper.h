#pragma once

#include <zmq.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Admits controller connections to the reply channels and keeps count of them.
//
// A reply socket guarded here (`guard`, which Socket_Client calls before it binds)
// asks the gatekeeper about every new connection through ZeroMQ's authentication
// hook (ZAP, NULL mechanism), and refuses the connection when nobody answers. The
// gatekeeper knows each connection's peer address from the socket's monitor, and
// refuses a connection past `most_per_address` connections of one address on one
// channel: a crowd of connections from one place cannot use up the process's
// descriptors and lock everyone else out. When the last connection of a channel has
// gone it says so on the channel's departures endpoint, so that its receiver lets go
// of what that channel holds.
//
// One thread answers the hook and reads the monitors, and reads every monitor event
// already sent before each answer, so the counts include the connection asked about.
// Further checks on an address belong in `decide`.
class Gatekeeper {
public:
    static constexpr int MOST_CONNECTIONS_PER_ADDRESS = 64;

    // Starts answering the hook of `context`, and guards the reply sockets made from
    // now on. When it cannot start it logs why; the sockets it guards then refuse
    // every connection.
    explicit Gatekeeper(zmq::context_t& context, int most_per_address = MOST_CONNECTIONS_PER_ADDRESS);
    ~Gatekeeper();
    Gatekeeper(const Gatekeeper&) = delete;
    Gatekeeper& operator=(const Gatekeeper&) = delete;

    // The gatekeeper of this process, if one exists.
    static Gatekeeper* current();

    bool running() const { return thread_.joinable(); }

    // Makes `reply_socket` ask before it admits a connection and watches its
    // connections; to be called before it binds. Returns the endpoint on which a
    // PULL socket hears that the channel's last connection has gone (empty when the
    // gatekeeper is not running). `channel` names the channel in log lines.
    std::string guard(zmq::socket_t& reply_socket, const std::string& channel);

    // The hook's answer about one connection: "200" admits it, "400" refuses it.
    struct Verdict {
        std::string status;
        std::string text;
    };

private:
    struct Channel;

    void wake(const std::string& command);
    // The thread: answers the hook on `hook` and reads the monitors until "stop"
    // arrives on `wakeups`.
    void answer_and_watch(zmq::socket_t hook, zmq::socket_t wakeups);
    std::vector<std::unique_ptr<Channel>> take_pending();
    // Answers every request waiting on the hook.
    void answer(zmq::socket_t& hook, std::vector<std::unique_ptr<Channel>>& channels);
    Verdict decide(Channel& channel, const std::string& address);

    zmq::context_t& context_;
    const int most_per_address_;
    const std::string wake_endpoint_;
    std::mutex pending_mutex_;
    std::vector<std::unique_ptr<Channel>> pending_;
    std::atomic<int> channels_guarded_{0};
    std::thread thread_;
};

// For the input server, before its receivers are built: raises the descriptor limit
// and starts the process's gatekeeper, which lasts as long as the process.
void start_guarding_channels();
