#pragma once

#include "ControllerApprovals.h"
#include "Networking.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// descriptors and lock everyone else out. Within that share, the user's decisions
// about the address (ControllerApprovals) rule: an allowed address is admitted, a
// refused one refused, and about an unknown one the user is asked while the
// connection waits: its handshake is held, and the answer follows as soon as the user
// decides. When no decision has come within `hold` (shorter than the handshake limit
// of the reply sockets), the hook answers "300": the controller's side connects anew
// shortly after, with its request kept, and waits again. When the last connection of a channel has
// gone it says so on the channel's departures endpoint, so that its receiver lets go
// of what that channel holds.
//
// One thread answers the hook and reads the monitors, and reads every monitor event
// already sent before each answer, so the counts include the connection asked about.
// Further checks on an address belong in `decide`.
class Gatekeeper {
public:
    static constexpr int MOST_CONNECTIONS_PER_ADDRESS = 64;
    // How long a connection of an unknown address waits for the user's decision: a
    // second less than the reply sockets' handshake limit, so the answer is never late.
    static constexpr std::chrono::milliseconds HOLD{HANDSHAKE_LIMIT_MS - 1000};
    // The user is asked about one address at most this often, however often it connects.
    static constexpr std::chrono::milliseconds ASK_INTERVAL{5000};

    // Starts answering the hook of `context` by the decisions in `approvals`, and
    // guards the reply sockets made from now on. When it cannot start it logs why; the
    // sockets it guards then refuse every connection.
    Gatekeeper(zmq::context_t& context, ControllerApprovals& approvals,
               int most_per_address = MOST_CONNECTIONS_PER_ADDRESS, std::chrono::milliseconds hold = HOLD);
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

    // Whether the request just received in `request` on `channel` may be acted on: the
    // address it came from is allowed now. A request that may not is logged, once per
    // address until the decisions change. Any thread.
    bool serves(zmq::message_t& request, const std::string& channel);

    // The hook's answer about one connection: "200" admits it, "400" refuses it, "300"
    // has the peer try again later.
    struct Verdict {
        std::string status;
        std::string text;
    };

private:
    struct Channel;
    // A connection whose answer waits for the user's decision.
    struct Held {
        zmq::message_t peer;
        zmq::message_t request_id;
        std::string address;
        std::string channel;
        std::chrono::steady_clock::time_point until;
    };

    void wake(const std::string& command);
    // The thread: answers the hook on `hook` and reads the monitors until "stop"
    // arrives on `wakeups`.
    void answer_and_watch(zmq::socket_t hook, zmq::socket_t wakeups);
    std::vector<std::unique_ptr<Channel>> take_pending();
    // Answers every request waiting on the hook.
    void answer(zmq::socket_t& hook, std::vector<std::unique_ptr<Channel>>& channels);
    // The answer about a connection of `address`; none while the user is to decide.
    std::optional<Verdict> decide(Channel& channel, const std::string& address);
    void hold(zmq::message_t& peer, zmq::message_t& request_id, const std::string& address,
              const std::string& channel);
    // Answers the held connections whose address the user has decided about, or whose
    // time is up; gives how long the next one may still wait (-1: none waits).
    std::chrono::milliseconds answer_held(zmq::socket_t& hook);
    void ask_about(const std::string& address);

    zmq::context_t& context_;
    ControllerApprovals& approvals_;
    const int most_per_address_;
    const std::chrono::milliseconds hold_;
    const std::string wake_endpoint_;
    std::mutex pending_mutex_;
    std::vector<std::unique_ptr<Channel>> pending_;
    std::atomic<int> channels_guarded_{0};
    // The gatekeeper thread's own.
    std::vector<Held> held_;
    std::map<std::string, std::chrono::steady_clock::time_point> last_asked_;
    // Which decisions each ignored address was last logged under.
    std::atomic<std::uint64_t> decisions_seen_{0};
    std::mutex ignored_mutex_;
    std::map<std::string, std::uint64_t> ignored_logged_;
    std::thread thread_;
};

// For the input server, before its receivers are built: raises the descriptor limit
// and starts the process's gatekeeper, which lasts as long as the process; false when
// it cannot start (the channels then admit nobody).
bool start_guarding_channels(ControllerApprovals& approvals);
