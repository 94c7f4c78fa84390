// The gatekeeper of the reply channels through real ZeroMQ sockets on loopback: how
// many connections one address may hold, word of the last controller leaving, and
// a gatekeeper that cannot start.
#include "Gatekeeper.h"
#include "Networking.h"

#include "support/CapturedOutput.h"
#include "support/Loopback.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
