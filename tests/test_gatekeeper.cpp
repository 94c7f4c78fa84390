// The gatekeeper of the reply channels through real ZeroMQ sockets on loopback: how
// many connections one address may hold, word of the last controller leaving, and
// a gatekeeper that cannot start.
#include "Gatekeeper.h"
#include "Networking.h"

#include "support/CapturedOutput.h"
#include "support/Loopback.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int MOST_PER_ADDRESS = 4;

// A plain libzmq REQ socket, as a controller has, connected from `source` (an address
// of the loopback network).
std::unique_ptr<zmq::socket_t> controller_from(const std::string& source, int port)
{
    auto sock = std::make_unique<zmq::socket_t>(context(), zmq::socket_type::req);
    sock->set(zmq::sockopt::linger, 0);
    sock->connect("tcp://" + source + ":0;127.0.0.1:" + std::to_string(port));
    return sock;
}

// Decisions that let every controller in, for the checks of the connection counts.
struct EveryControllerAllowed : ControllerApprovals {
    EveryControllerAllowed()
    {
        ControllerDecisions decisions;
        decisions.allow_everyone = true;
        replace(decisions);
    }
};

class Gate : public testing::Test {
protected:
    // Sends a request and, when the reply side receives it within a few seconds,
    // answers it: true when the controller got its "OK".
    bool served(zmq::socket_t& controller, std::chrono::milliseconds wait = 5000ms)
    {
        controller.send(zmq::str_buffer("65"), zmq::send_flags::none);
        zmq::pollitem_t arrived{reply_side.sock->handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&arrived, 1, wait) == 0)
            return false;
        zmq::message_t request;
        EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::request);
        zmq::message_t reply;
        return controller.recv(reply, zmq::recv_flags::none) && reply.to_string() == REPLY_OK;
    }

    EveryControllerAllowed approvals;
    Gatekeeper gatekeeper{context(), approvals, MOST_PER_ADDRESS};
    Socket_Client reply_side{"", 0, "Keyboard"};
    const int port = bound_port(reply_side);
};

TEST_F(Gate, OneAddressHoldsAtMostItsShareWhileOthersAreServed)
{
    CapturedOutput output;
    std::vector<std::unique_ptr<zmq::socket_t>> crowd;
    for (int i = 0; i < MOST_PER_ADDRESS; ++i) {
        crowd.push_back(controller_from("127.0.0.2", port));
        ASSERT_TRUE(served(*crowd.back())) << "connection " << i << " of the crowd's share";
    }
    auto one_too_many = controller_from("127.0.0.2", port);
    EXPECT_FALSE(served(*one_too_many, 1500ms));
    EXPECT_TRUE(output.contains("the Keyboard channel refuses further connections from \"127.0.0.2\", "
                                "which holds 4 already"))
        << testing::PrintToString(output.lines());

    auto other_address = controller_from("127.0.0.1", port);
    EXPECT_TRUE(served(*other_address));
    // A connection of the crowd that goes makes room for one more.
    crowd.front().reset();
    auto next = controller_from("127.0.0.2", port);
    EXPECT_TRUE(eventually([&] { return served(*next, 1000ms) || (next = controller_from("127.0.0.2", port), false); },
                           10000ms));
}

TEST_F(Gate, TheLastControllerLeavingIsReported)
{
    auto first = controller_from("127.0.0.1", port);
    auto second = controller_from("127.0.0.3", port);
    ASSERT_TRUE(served(*first));
    ASSERT_TRUE(served(*second));

    first.reset();
    // The other controller is still there: its request comes next, not the word.
    ASSERT_TRUE(served(*second));
    second.reset();
    zmq::message_t request;
    EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::controllers_gone);
}

TEST(GateClosed, AGatekeeperThatCannotStartLeavesItsChannelsClosedToEveryone)
{
    CapturedOutput output;
    EveryControllerAllowed approvals;
    std::optional<Gatekeeper> gatekeeper;
    {
        // Another handler holds the hook's endpoint while the gatekeeper starts.
        zmq::socket_t squatter(context(), zmq::socket_type::router);
        squatter.bind("inproc://zeromq.zap.01");
        gatekeeper.emplace(context(), approvals);
    }
    EXPECT_FALSE(gatekeeper->running());
    EXPECT_TRUE(output.contains(std::string("the connection gatekeeper cannot start, so the channels admit no "
                                            "controller: ") + zmq_strerror(EADDRINUSE)))
        << testing::PrintToString(output.lines());

    Socket_Client reply_side("", 0, "Mouse");
    auto controller = controller_from("127.0.0.1", bound_port(reply_side));
    controller->send(zmq::str_buffer("65"), zmq::send_flags::none);
    zmq::pollitem_t arrived{reply_side.sock->handle(), 0, ZMQ_POLLIN, 0};
    EXPECT_EQ(zmq::poll(&arrived, 1, 1500ms), 0) << "a request came through";
}

// The user's decisions at the gate, through real sockets: the machine's own address is
// allowed as on a first start, 127.0.0.2 and 127.0.0.3 are decided by each test; the
// questions for the user are recorded.
class ApprovalGate : public testing::Test {
protected:
    explicit ApprovalGate(std::chrono::milliseconds hold = Gatekeeper::HOLD)
        : gatekeeper(context(), approvals, Gatekeeper::MOST_CONNECTIONS_PER_ADDRESS, hold)
    {
        approvals.replace(decisions);
    }

    void decide(const std::string& address, bool allow)
    {
        decisions.allowed[address] = allow;
        approvals.replace(decisions);
    }

    void remove(const std::string& address)
    {
        decisions.allowed.erase(address);
        approvals.replace(decisions);
    }

    std::vector<std::string> questions()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }

    // Whether a request waits at the reply side within `wait`.
    bool request_arrives(std::chrono::milliseconds wait)
    {
        zmq::pollitem_t arrived{reply_side.sock->handle(), 0, ZMQ_POLLIN, 0};
        return zmq::poll(&arrived, 1, wait) > 0;
    }

    // Takes the waiting request as a receiver does; `controller` must get its "OK".
    // Word that a turned-away connection has left comes first when it is the last one.
    Arrival take_request(zmq::socket_t& controller)
    {
        zmq::message_t request;
        Arrival arrival;
        while ((arrival = receive_and_answer(reply_side, request)) == Arrival::controllers_gone) {
        }
        zmq::message_t reply;
        EXPECT_TRUE(controller.recv(reply, zmq::recv_flags::none));
        EXPECT_EQ(reply.to_string(), REPLY_OK);
        return arrival;
    }

    std::mutex mutex;
    std::vector<std::string> asked;
    ControllerApprovals approvals{[this](const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(address);
    }};
    ControllerDecisions decisions = first_start_decisions();
    Gatekeeper gatekeeper;
    Socket_Client reply_side{"", 0, "Mouse"};
    const int port = bound_port(reply_side);
};

TEST_F(ApprovalGate, AnUnknownControllersRequestWaitsForTheUserAndIsServedOnAllow)
{
    // A controller's two connections from one address bring one question.
    auto first = controller_from("127.0.0.2", port);
    auto second = controller_from("127.0.0.2", port);
    first->send(zmq::str_buffer("65"), zmq::send_flags::none);
    second->send(zmq::str_buffer("66"), zmq::send_flags::none);
    ASSERT_TRUE(eventually([&] { return !questions().empty(); }, 5000ms));
    EXPECT_FALSE(request_arrives(1000ms)) << "served before the user decided";
    EXPECT_EQ(questions(), std::vector<std::string>{"127.0.0.2"});

    decide("127.0.0.2", true);
    for (int served = 0; served < 2; ++served) {
        ASSERT_TRUE(request_arrives(5000ms)) << "request " << served << " did not come after Allow";
        zmq::message_t request;
        EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::request);
    }
    for (auto* controller : {first.get(), second.get()}) {
        zmq::message_t reply;
        EXPECT_TRUE(controller->recv(reply, zmq::recv_flags::none));
    }
}

struct RefusalCase {
    const char* name;
    bool refused_before_it_connects;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public ApprovalGate, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, TurnsTheControllerAwayWhileAnAllowedOneIsServed)
{
    CapturedOutput output;
    if (GetParam().refused_before_it_connects)
        decide("127.0.0.3", false);
    auto refused = controller_from("127.0.0.3", port);
    refused->send(zmq::str_buffer("65"), zmq::send_flags::none);
    if (!GetParam().refused_before_it_connects) {
        ASSERT_TRUE(eventually([&] { return !questions().empty(); }, 5000ms));
        decide("127.0.0.3", false);
    }
    auto allowed = controller_from("127.0.0.1", port);
    allowed->send(zmq::str_buffer("66"), zmq::send_flags::none);
    ASSERT_TRUE(request_arrives(5000ms));
    EXPECT_EQ(take_request(*allowed), Arrival::request);
    EXPECT_FALSE(request_arrives(1500ms)) << "the refused controller was served";
    EXPECT_TRUE(output.contains("the Mouse channel refuses the controller at \"127.0.0.3\", which the user refused"))
        << testing::PrintToString(output.lines());
}

INSTANTIATE_TEST_SUITE_P(ApprovalGate, Refusal,
                         testing::Values(RefusalCase{"BeforeItConnects", true}, RefusalCase{"WhileItWaits", false}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(ApprovalGate, AControllerRemovedWhileConnectedGetsItsOkAndNoAction)
{
    decide("127.0.0.2", true);
    auto removed = controller_from("127.0.0.2", port);
    auto allowed = controller_from("127.0.0.1", port);
    removed->send(zmq::str_buffer("65"), zmq::send_flags::none);
    ASSERT_TRUE(request_arrives(5000ms));
    ASSERT_EQ(take_request(*removed), Arrival::request);

    CapturedOutput output;
    remove("127.0.0.2");
    for (int request = 0; request < 2; ++request) {
        removed->send(zmq::str_buffer("65"), zmq::send_flags::none);
        ASSERT_TRUE(request_arrives(5000ms));
        EXPECT_EQ(take_request(*removed), Arrival::nothing) << "request " << request;
    }
    allowed->send(zmq::str_buffer("66"), zmq::send_flags::none);
    ASSERT_TRUE(request_arrives(5000ms));
    EXPECT_EQ(take_request(*allowed), Arrival::request);
    // One line for the address, however many of its requests are ignored.
    EXPECT_EQ(output.lines(), std::vector<std::string>{"the Mouse channel ignores requests from \"127.0.0.2\", "
                                                       "which is no allowed controller"});
}

class ShortHold : public ApprovalGate {
protected:
    ShortHold() : ApprovalGate(500ms) {}
};

// Unanswered past the hold, the controller is told to try again ("300"): once the
// handshake's time is up it connects anew, with its request kept, and is asked about
// again; an Allow then serves the request that waited all along.
TEST_F(ShortHold, AControllerLeftWaitingTriesAgainWithItsRequestKept)
{
    auto controller = controller_from("127.0.0.2", port);
    controller->send(zmq::str_buffer("65"), zmq::send_flags::none);
    ASSERT_TRUE(eventually([&] { return questions().size() >= 2; }, 3 * std::chrono::milliseconds(HANDSHAKE_LIMIT_MS)))
        << "the controller did not connect again";
    EXPECT_EQ(questions(), (std::vector<std::string>{"127.0.0.2", "127.0.0.2"}));
    decide("127.0.0.2", true);
    ASSERT_TRUE(eventually([&] { return request_arrives(100ms); }, 3 * std::chrono::milliseconds(HANDSHAKE_LIMIT_MS)));
    EXPECT_EQ(take_request(*controller), Arrival::request);
}

}  // namespace
