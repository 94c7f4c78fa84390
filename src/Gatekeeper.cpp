/*
 * Acts as the ZAP handler for the reply sockets it guards. A background thread answers the
 * library's authentication requests on the hook endpoint and admits a peer only when its address
 * is within the per-address limit and the user has allowed it. Each guarded channel gets its own
 * ZAP domain and socket monitor, from which the thread counts connections per address and pushes
 * "gone" once the last one ends. Undecided peers are held until a decision wakes the thread or the
 * hold runs out. guard must run before the reply socket binds.
 */
#include "Gatekeeper.h"

#include "ProcessTuning.h"
#include "Escaping.h"
#include "Log.h"
#include "Networking.h"
#include "PeerAddress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace {

// Refuses the handshake when no handler answers the hook, instead of admitting the
// peer. Marked draft in zmq.h, so not defined there, but understood by the library.
constexpr int ZMQ_ZAP_ENFORCE_DOMAIN_OPTION = 93;

// The fixed endpoint libzmq sends ZAP requests to; only one socket in a context can bind it at a
// time.
const char* const HOOK_ENDPOINT = "inproc://zeromq.zap.01";

// Set to the newest gatekeeper on construction, and cleared by a destructor only while it still
// points there.
std::atomic<Gatekeeper*> current_gatekeeper{nullptr};
// Numbers the gatekeepers so that their wake, monitor and departures endpoints differ within the
// context.
std::atomic<int> gatekeepers_made{0};

// One monitor event as libzmq 4.3 sends it: the event and its value (a descriptor
// for the events watched here), then the endpoint.
struct MonitorEvent {
    std::uint16_t event = 0;
    std::int32_t value = 0;
};

std::optional<MonitorEvent> next_event(zmq::socket_t& monitor)
{
    zmq::message_t head;
    if (!monitor.recv(head, zmq::recv_flags::dontwait))
        return std::nullopt;
    MonitorEvent event;
    // A shorter first frame leaves the event at 0, which matches none of the three events watched.
    if (head.size() >= 6) {
        // memcpy reads the fields whatever the frame's alignment; they are in host byte order.
        std::memcpy(&event.event, head.data(), sizeof event.event);
        std::memcpy(&event.value, static_cast<const char*>(head.data()) + 2, sizeof event.value);
    }
    // The endpoint frame and anything after it are drained, so the next call starts at the first
    // frame of a new event.
    while (monitor.get(zmq::sockopt::rcvmore)) {
        zmq::message_t rest;
        (void)monitor.recv(rest, zmq::recv_flags::none);
    }
    return event;
}

std::vector<zmq::message_t> all_frames(zmq::socket_t& socket)
{
    // Collects one whole multipart message, frame by frame, until rcvmore says that none follows.
    std::vector<zmq::message_t> frames;
    do {
        frames.emplace_back();
        (void)socket.recv(frames.back(), zmq::recv_flags::none);
    } while (socket.get(zmq::sockopt::rcvmore));
    return frames;
}

// Shared by decide and answer_held, so a user's refusal gets the same status and text from both.
const Gatekeeper::Verdict USER_REFUSAL{"400", "refused by the user"};

void log_user_refusal(const std::string& channel, const std::string& address)
{
    log_line("the " + channel + " channel refuses the controller at " + quoted_bytes(address) +
             ", which the user refused");
}

// Writes the ZAP reply frames in the protocol's order: the router's peer identity and empty
// delimiter for routing, the version, the request's id, status code and text, then an empty user
// id and metadata.
void send_answer(zmq::socket_t& hook, zmq::message_t& peer, zmq::message_t& request_id,
                 const Gatekeeper::Verdict& verdict)
{
    hook.send(peer, zmq::send_flags::sndmore);
    hook.send(zmq::message_t(), zmq::send_flags::sndmore);
    hook.send(zmq::str_buffer("1.0"), zmq::send_flags::sndmore);
    hook.send(request_id, zmq::send_flags::sndmore);
    hook.send(zmq::buffer(verdict.status), zmq::send_flags::sndmore);
    hook.send(zmq::buffer(verdict.text), zmq::send_flags::sndmore);
    hook.send(zmq::message_t(), zmq::send_flags::sndmore);  // user id
    hook.send(zmq::message_t(), zmq::send_flags::none);     // metadata
}

}  // namespace

// The gatekeeper thread's record of one guarded reply socket; once taken from pending_, only that
// thread touches it.
struct Gatekeeper::Channel {
    Channel(zmq::context_t& context, std::string name, std::string domain)
        : name(std::move(name)), domain(std::move(domain)),
          monitor(context, zmq::socket_type::pair), departures(context, zmq::socket_type::push)
    {
    }

    // A connection accepted: its address is read at once, while the descriptor
    // surely still belongs to it.
    void accepted(int connection)
    {
        const std::string address = peer_address(connection);
        address_of_connection[connection] = address;
        ++connections_of_address[address];
    }

    void disconnected(int connection)
    {
        // A descriptor that was never recorded as accepted changes nothing.
        const auto found = address_of_connection.find(connection);
        if (found == address_of_connection.end())
            return;
        const std::string address = found->second;
        address_of_connection.erase(found);
        // When an address's last connection goes, its count and its refusal record go too, so a
        // later refusal is logged again.
        if (--connections_of_address[address] == 0) {
            connections_of_address.erase(address);
            refused_addresses.erase(address);
        }
        // The departure is sent only when the channel has no connection left at all; with
        // dontwait, a signal that cannot be queued at once is dropped instead of blocking the
        // thread.
        if (address_of_connection.empty())
            (void)departures.send(zmq::str_buffer("gone"), zmq::send_flags::dontwait);
    }

    // Takes in every event the monitor has sent so far.
    void read_monitor()
    {
        while (const auto event = next_event(monitor)) {
            if (event->event == ZMQ_EVENT_ACCEPTED)
                accepted(event->value);
            else if (event->event == ZMQ_EVENT_DISCONNECTED)
                disconnected(event->value);
            else if (event->event == ZMQ_EVENT_MONITOR_STOPPED)
                closed = true;
        }
    }

    const std::string name;
    const std::string domain;
    zmq::socket_t monitor;
    zmq::socket_t departures;
    // The two maps move together: the address of each accepted descriptor, and how many accepted
    // descriptors each address holds.
    std::map<int, std::string> address_of_connection;
    std::map<std::string, int> connections_of_address;
    // Addresses whose refusal was logged, until all their connections have gone.
    std::set<std::string> refused_addresses;
    // The reply socket has closed.
    bool closed = false;
};

// Both the hook and the wake endpoint are bound before the thread starts, and the thread owns both
// sockets. If either bind fails, the thread is never started.
Gatekeeper::Gatekeeper(zmq::context_t& context, ControllerApprovals& approvals, int most_per_address,
                       std::chrono::milliseconds hold)
    : context_(context), approvals_(approvals), most_per_address_(most_per_address), hold_(hold),
      wake_endpoint_("inproc://vantaloo.gatekeeper." + std::to_string(++gatekeepers_made))
{
    // Set even when the setup below fails.
    current_gatekeeper = this;
    try {
        zmq::socket_t hook(context, zmq::socket_type::router);
        hook.bind(HOOK_ENDPOINT);
        zmq::socket_t wakeups(context, zmq::socket_type::pull);
        wakeups.bind(wake_endpoint_);
        thread_ = std::thread(&Gatekeeper::answer_and_watch, this, std::move(hook), std::move(wakeups));
    } catch (const std::exception& error) {
        log_line(std::string("the connection gatekeeper cannot start, so the channels admit no controller: ") +
                 error.what());
        return;
    }
    // Held connections are answered as soon as the user's decision arrives.
    approvals_.on_change([this] {
        // Counted before the wake, so that serves logs an ignored address again after any new
        // decision.
        ++decisions_seen_;
        try {
            // A failed wake only delays held answers until their hold ends or the thread wakes for
            // another reason.
            wake("decisions");
        } catch (const zmq::error_t& error) {
            log_line(std::string("the connection gatekeeper missed new decisions: ") + error.what());
        }
    });
}

Gatekeeper::~Gatekeeper()
{
    // Unhooked first, so that no decision wakes a thread that is being stopped.
    approvals_.on_change(nullptr);
    if (running()) {
        wake("stop");
        thread_.join();
    }
    Gatekeeper* self = this;
    // Clears the global only if it still points here, so a newer gatekeeper stays current.
    current_gatekeeper.compare_exchange_strong(self, nullptr);
}

Gatekeeper* Gatekeeper::current() { return current_gatekeeper.load(); }

// A fresh push socket for each call, because zmq sockets are not shared between threads and the
// pull end belongs to the gatekeeper thread.
void Gatekeeper::wake(const std::string& command)
{
    zmq::socket_t waker(context_, zmq::socket_type::push);
    waker.connect(wake_endpoint_);
    waker.send(zmq::buffer(command), zmq::send_flags::none);
}

std::string Gatekeeper::guard(zmq::socket_t& reply_socket, const std::string& channel)
{
    // Example: with gatekeepers_made at 2 and this the third channel guarded, the id is "2.3" and
    // the domain "channel.2.3".
    const std::string id = std::to_string(gatekeepers_made.load()) + "." + std::to_string(++channels_guarded_);
    // The domain tells the hook's requests of one channel from another's.
    const std::string domain = "channel." + id;
    reply_socket.set(zmq::sockopt::zap_domain, domain);
    const int enforce = 1;
    // Set through the raw C call because cppzmq offers no typed option for this number; a failure
    // throws with the library's error.
    if (zmq_setsockopt(reply_socket.handle(), ZMQ_ZAP_ENFORCE_DOMAIN_OPTION, &enforce, sizeof enforce) != 0)
        throw zmq::error_t();
    // Without a thread, the enforced domain alone makes the socket refuse every handshake, because
    // no handler answers; nothing is monitored and the empty endpoint tells the caller so.
    if (!running())
        return "";

    auto watched = std::make_unique<Channel>(context_, channel, domain);
    const std::string monitor_endpoint = "inproc://vantaloo.monitor." + id;
    if (zmq_socket_monitor(reply_socket.handle(), monitor_endpoint.c_str(),
                           ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_MONITOR_STOPPED) != 0)
        throw zmq::error_t();
    // Connected before the reply socket binds, so no event is lost.
    watched->monitor.connect(monitor_endpoint);
    const std::string departures_endpoint = "inproc://vantaloo.departures." + id;
    watched->departures.connect(departures_endpoint);
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        // Handed over under the mutex; the thread takes it after the "watch" wake and is its only
        // owner from then on.
        pending_.push_back(std::move(watched));
    }
    wake("watch");
    // The endpoint where "gone" is pushed when the channel's last connection ends.
    return departures_endpoint;
}

std::vector<std::unique_ptr<Gatekeeper::Channel>> Gatekeeper::take_pending()
{
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // A moved-from vector is left empty, so the next guard call starts a fresh list.
    return std::move(pending_);
}

// A verdict to send at once, or nothing when the user has yet to decide and the request must be
// held.
std::optional<Gatekeeper::Verdict> Gatekeeper::decide(Channel& channel, const std::string& address)
{
    const auto found = channel.connections_of_address.find(address);
    // The connection asked about is counted already: its acceptance came first.
    const int connections = found == channel.connections_of_address.end() ? 0 : found->second;
    // Example: with most_per_address_ at 4, the fifth connection counts 5 and is refused; the
    // refusal is logged once until all of that address's connections have gone.
    if (connections > most_per_address_) {
        if (channel.refused_addresses.insert(address).second)
            log_line("the " + channel.name + " channel refuses further connections from " + quoted_bytes(address) +
                     ", which holds " + std::to_string(most_per_address_) + " already");
        return Verdict{"400", "too many connections from this address"};
    }
    switch (approvals_.standing(address)) {
    case Standing::allowed: return Verdict{"200", "OK"};
    case Standing::refused:
        if (channel.refused_addresses.insert(address).second)
            log_user_refusal(channel.name, address);
        return USER_REFUSAL;
    case Standing::unknown: break;
    }
    return std::nullopt;
}

void Gatekeeper::ask_about(const std::string& address)
{
    const auto now = std::chrono::steady_clock::now();
    // Addresses asked about long ago are forgotten, so the record stays small.
    for (auto entry = last_asked_.begin(); entry != last_asked_.end();)
        entry = now - entry->second >= ASK_INTERVAL ? last_asked_.erase(entry) : std::next(entry);
    // emplace fails for an address asked about within ASK_INTERVAL, so repeated handshakes ask the
    // user at most once per interval.
    if (!last_asked_.emplace(address, now).second)
        return;
    log_line("a controller at " + quoted_bytes(address) + " waits for the user's decision");
    approvals_.ask(address);
}

void Gatekeeper::hold(zmq::message_t& peer, zmq::message_t& request_id, const std::string& address,
                      const std::string& channel)
{
    // The frames are copied because the request they come from is discarded when answer moves on.
    Held held;
    held.peer.copy(peer);
    held.request_id.copy(request_id);
    held.address = address;
    held.channel = channel;
    held.until = std::chrono::steady_clock::now() + hold_;
    held_.push_back(std::move(held));
    ask_about(address);
}

// Answers every held request whose address is now decided or whose hold has ended. It returns the
// wait until the earliest remaining hold ends, or -1, which makes poll wait without a limit, when
// nothing is held.
std::chrono::milliseconds Gatekeeper::answer_held(zmq::socket_t& hook)
{
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next;
    for (auto held = held_.begin(); held != held_.end();) {
        const Standing standing = approvals_.standing(held->address);
        std::optional<Verdict> verdict;
        if (standing == Standing::allowed)
            verdict = Verdict{"200", "OK"};
        else if (standing == Standing::refused)
            verdict = USER_REFUSAL;
        else if (now >= held->until)
            verdict = Verdict{"300", "the user has not decided yet"};
        if (!verdict) {
            next = next ? std::min(*next, held->until) : held->until;
            ++held;
            continue;
        }
        if (standing == Standing::refused)
            log_user_refusal(held->channel, held->address);
        // An answer for a connection that has gone meanwhile is dropped by the library.
        send_answer(hook, held->peer, held->request_id, *verdict);
        held = held_.erase(held);
    }
    if (!next)
        return std::chrono::milliseconds(-1);
    // Rounded up so that poll does not wake just before the hold ends; 2.3 ms left gives a 3 ms
    // wait.
    return std::chrono::ceil<std::chrono::milliseconds>(*next - now);
}

void Gatekeeper::answer(zmq::socket_t& hook, std::vector<std::unique_ptr<Channel>>& channels)
{
    // Several requests may have queued since the last poll; all of them are read here.
    while (hook.get(zmq::sockopt::events) & ZMQ_POLLIN) {
        // Peer, empty delimiter, version, request id, domain, address, identity,
        // mechanism, and no credentials with the NULL mechanism.
        std::vector<zmq::message_t> request = all_frames(hook);
        // A shorter message is no valid request and gets no answer.
        if (request.size() < 8)
            continue;
        const std::string domain = request[4].to_string();
        const std::string address = request[5].to_string();
        const auto channel = std::find_if(channels.begin(), channels.end(),
                                          [&](const auto& watched) { return watched->domain == domain; });
        // A domain that no watched channel holds is refused outright.
        const std::optional<Verdict> verdict = channel == channels.end() ? Verdict{"400", "unknown channel"}
                                                                         : decide(**channel, address);
        if (verdict)
            send_answer(hook, request[0], request[3], *verdict);
        else
            hold(request[0], request[3], address, (*channel)->name);
    }
}

// Checks the Peer-Address metadata of a received request against the approvals. An ignored address
// is logged once until a new decision arrives, and ignored_mutex_ guards that record.
bool Gatekeeper::serves(zmq::message_t& request, const std::string& channel)
{
    const char* const peer = zmq_msg_gets(request.handle(), "Peer-Address");
    const std::string address = peer ? peer : "";
    if (peer && approvals_.standing(address) == Standing::allowed)
        return true;
    const std::uint64_t decisions = decisions_seen_.load();
    std::lock_guard<std::mutex> lock(ignored_mutex_);
    auto& logged_under = ignored_logged_[address];
    // Storing decisions + 1 means a new entry's default 0 never matches, so the first request from
    // an address is always logged.
    if (logged_under != decisions + 1) {
        logged_under = decisions + 1;
        log_line("the " + channel + " channel ignores requests from " + quoted_bytes(address) +
                 ", which is no allowed controller");
    }
    return false;
}

// The gatekeeper thread: each round answers due holds, waits on the wake socket, the hook and
// every monitor, then takes in new channels, monitor events and requests, in that order.
void Gatekeeper::answer_and_watch(zmq::socket_t hook, zmq::socket_t wakeups)
{
    std::vector<std::unique_ptr<Channel>> channels;
    try {
        for (;;) {
            // Rebuilt each round because channels come and go; the index checks below rely on the
            // wake socket being first and the hook second.
            std::vector<zmq::pollitem_t> items = {{wakeups.handle(), 0, ZMQ_POLLIN, 0},
                                                  {hook.handle(), 0, ZMQ_POLLIN, 0}};
            for (const auto& channel : channels)
                items.push_back({channel->monitor.handle(), 0, ZMQ_POLLIN, 0});
            // answer_held runs before the wait, so expired holds are answered and the earliest
            // remaining one bounds the wait.
            zmq::poll(items.data(), items.size(), answer_held(hook));

            if (items[0].revents & ZMQ_POLLIN) {
                zmq::message_t command;
                (void)wakeups.recv(command, zmq::recv_flags::none);
                if (command.to_string_view() == "stop") {
                    // At once, not when the library gets round to closing the socket,
                    // so that a gatekeeper made next can take the endpoint.
                    hook.unbind(HOOK_ENDPOINT);
                    return;
                }
                // Any wake other than "stop" may bring new channels, so the pending ones are taken
                // in.
                for (auto& channel : take_pending())
                    channels.push_back(std::move(channel));
            }
            // Every event sent so far, before any answer.
            for (auto& channel : channels)
                channel->read_monitor();
            if (items[1].revents & ZMQ_POLLIN)
                answer(hook, channels);
            // Channels whose monitor has stopped are dropped, after their last events were read
            // above.
            channels.erase(std::remove_if(channels.begin(), channels.end(),
                                          [](const auto& channel) { return channel->closed; }),
                           channels.end());
        }
    } catch (const zmq::error_t& error) {
        // The context ends with the process; anything else is worth a line.
        if (error.num() != ETERM)
            log_line(std::string("the connection gatekeeper stopped, so the channels admit no controller: ") +
                     error.what());
    }
}

// Raises the descriptor limit first. The function-local static builds the gatekeeper once, on the
// shared context, so later calls only report whether its thread runs.
bool start_guarding_channels(ControllerApprovals& approvals)
{
    raise_descriptor_limit();
    static Gatekeeper gatekeeper(context(), approvals);
    return gatekeeper.running();
}
