// The command channels through real ZeroMQ sockets on loopback.
#include "Networking.h"

#include "support/CapturedOutput.h"
#include "support/Loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Ports of their own, so these tests may run beside others in the same namespace.
constexpr int PACKET_PORT = 17101;
constexpr int TWO_CONTROLLERS_PORT = 17102;
constexpr int TAKEN_PORT = 17103;
constexpr int SILENT_PORT = 17104;
constexpr int KEY_PORT = 17105;
constexpr int SIZE_PORT = 17107;

// Plays the reply side of one exchange: it takes one request, answers with REPLY_OK and returns
// the request's text. The answer has to be sent, or the controller's send_commands would wait for
// a reply that never comes.
std::string received_on(Socket_Client& reply_side)
{
    zmq::message_t request;
    EXPECT_TRUE(reply_side.sock->recv(request, zmq::recv_flags::none));
    reply_side.sock->send(zmq::buffer(REPLY_OK), zmq::send_flags::none);
    return request.to_string();
}

TEST(CommandChannels, MousePacketsCrossTheWireByteForByte)
{
    Socket_Client reply_side("", PACKET_PORT, "Mouse");
    Socket_Mouse controller("127.0.0.1", PACKET_PORT, "Mouse");

    // Each case pairs the three fields with the exact 12 bytes the reply side must receive for
    // them, compared as raw bytes.
    struct Case { std::int32_t x, y, click; std::string bytes; };
    const Case cases[] = {
        {-1, 2, 0, std::string("\xFF\xFF\xFF\xFF\x02\0\0\0\0\0\0\0", 12)},
        {10, -3, 4, std::string("\x0A\0\0\0\xFD\xFF\xFF\xFF\x04\0\0\0", 12)},
    };
    for (const auto& c : cases) {
        controller.mouse_x = c.x;
        controller.mouse_y = c.y;
        controller.mouse_click = c.click;
        // send_commands blocks until its reply arrives, so it runs on another thread while this
        // thread plays the reply side through received_on.
        auto reply = std::async(std::launch::async, [&] { return controller.send_commands(); });
        EXPECT_EQ(received_on(reply_side), c.bytes);
        EXPECT_EQ(reply.get(), std::optional<bool>(true));
        EXPECT_EQ(controller.mouse_x, c.x) << "send_commands leaves the fields as they were";
    }
}

TEST(CommandChannels, KeyMessagesAreDecimalTextAndLoggedBeforeTheyGo)
{
    CapturedOutput output;
    Socket_Client reply_side("", KEY_PORT, "Keyboard");
    Socket_Keyboard controller("127.0.0.1", KEY_PORT, "Keyboard");

    // Covers a positive code, a negative one and zero. The text on the wire is the plain decimal
    // form of key, sign included.
    for (const auto& [key, text] : {std::pair<std::int64_t, std::string>{65, "65"}, {-1, "-1"}, {0, "0"}}) {
        controller.key = key;
        auto reply = std::async(std::launch::async, [&] { return controller.send_commands(); });
        zmq::message_t request;
        ASSERT_TRUE(reply_side.sock->recv(request, zmq::recv_flags::none));
        // The line is written before the request leaves, so it is there on arrival.
        EXPECT_TRUE(output.contains("Send Command:" + std::to_string(key)));
        // The log line was checked above while the request was still unanswered, which proves it
        // was written before sending.
        EXPECT_EQ(request.to_string(), text);
        reply_side.sock->send(zmq::buffer(REPLY_OK), zmq::send_flags::none);
        EXPECT_EQ(reply.get(), std::optional<bool>(true));
    }
    // The connect address is logged too, built from the host and port given to the constructor.
    EXPECT_TRUE(output.contains("tcp://127.0.0.1:" + std::to_string(KEY_PORT)));
}

TEST(CommandChannels, EachOfTwoControllersGetsTheReplyToItsOwnRequest)
{
    Socket_Client reply_side("", TWO_CONTROLLERS_PORT, "Keyboard");
    // The reply side answers each request with its own text, so a reply that went to
    // the wrong controller would show.
    std::thread echo([&] {
        // Twenty rounds: ten requests from each of the two controllers. A failed recv ends the
        // loop early, so join cannot hang on a dead socket.
        for (int i = 0; i < 20; ++i) {
            zmq::message_t request;
            if (!reply_side.sock->recv(request, zmq::recv_flags::none))
                return;
            reply_side.sock->send(request, zmq::send_flags::none);
        }
    });
    Socket_Keyboard first("127.0.0.1", TWO_CONTROLLERS_PORT, "Keyboard");
    Socket_Keyboard second("127.0.0.1", TWO_CONTROLLERS_PORT, "Keyboard");
    // Sends directly on each controller's socket, bypassing send_commands, so every request
    // carries its own tag and the reply can be checked against it.
    auto exchange_many = [](Socket_Keyboard& controller, const std::string& tag) {
        for (int i = 0; i < 10; ++i) {
            const std::string text = tag + std::to_string(i);
            controller.sock->send(zmq::buffer(text), zmq::send_flags::none);
            zmq::message_t reply;
            EXPECT_TRUE(controller.sock->recv(reply, zmq::recv_flags::none));
            EXPECT_EQ(reply.to_string(), text);
        }
    };
    std::thread a(exchange_many, std::ref(first), "first");
    std::thread b(exchange_many, std::ref(second), "second");
    a.join();
    b.join();
    echo.join();
}

TEST(CommandChannels, ATakenPortIsLoggedWithTheLibrarysTextAndTheProgramGoesOn)
{
    CapturedOutput output;
    Socket_Client first("", TAKEN_PORT, "Mouse");
    ASSERT_EQ(output.lines(), std::vector<std::string>{"create socket"});

    // Windows holds a listening port for its socket's exclusive use: a second bind is
    // refused as access denied there.
    Socket_Client second("", TAKEN_PORT, "Mouse");
    // The second bind adds exactly one line after "create socket", the library's own error text,
    // and the constructor does not throw.
    EXPECT_THAT(output.lines(), testing::ElementsAre("create socket", testing::AnyOf(zmq_strerror(EADDRINUSE),
                                                                                     zmq_strerror(EACCES))));
    EXPECT_TRUE(second.sock.has_value()) << "the socket exists, unbound";
    EXPECT_TRUE(first.sock.has_value());
}

TEST(CommandChannels, ASilentReplySideTimesOutThenSticksUntilReset)
{
    CapturedOutput output;
    Socket_Keyboard controller("127.0.0.1", SILENT_PORT, "Keyboard");
    controller.key = 65;

    // No reply side is bound yet, so the first send times out. It returns false and logs
    // "Connection Issue".
    EXPECT_EQ(controller.send_commands(), std::optional<bool>(false));
    EXPECT_EQ(output.lines().back(), "Connection Issue");

    // After the timeout the socket is still waiting for a reply, so the next send is refused. It
    // returns nullopt and logs "Send Command:65" followed by the library's wrong-state error. It
    // stays this way until reset_socket.
    EXPECT_EQ(controller.send_commands(), std::nullopt);
    const auto lines = output.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Send Command:65");
    EXPECT_EQ(lines.back(), zmq_strerror(EFSM));

    Socket_Client reply_side("", SILENT_PORT, "Keyboard");
    // reset_socket is called only after the reply side exists. From then on the same controller
    // completes an exchange normally, with no need to build a new one.
    controller.reset_socket();
    std::thread answer([&] { received_on(reply_side); });
    EXPECT_EQ(controller.send_commands(), std::optional<bool>(true));
    answer.join();
}

struct FramesCase {
    const char* name;
    std::vector<std::string> frames;
};

void PrintTo(const FramesCase& c, std::ostream* out) { *out << c.name; }

class RequestOfSeveralFrames : public testing::TestWithParam<FramesCase> {};

TEST_P(RequestOfSeveralFrames, IsAnsweredOnceLoggedOnceAndNotActedOn)
{
    // A port of each case's own: the cases may run side by side.
    Socket_Client reply_side("", 0, "Keyboard");
    Socket_Keyboard controller("127.0.0.1", bound_port(reply_side), "Keyboard");
    CapturedOutput output;
    const auto& frames = GetParam().frames;
    // sndmore on every frame but the last makes the frames one multipart message, which is what
    // the reply side must reject as a whole.
    for (size_t i = 0; i < frames.size(); ++i)
        controller.sock->send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore
                                                                             : zmq::send_flags::none);
    zmq::message_t request;
    // A rejected message still gets REPLY_OK, so the controller can go on to its next request. The
    // caller gets Arrival::nothing, and the log holds one line giving the frame count. For
    // example, the two-frame case logs "2 frames instead of one".
    EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::nothing);
    zmq::message_t reply;
    ASSERT_TRUE(controller.sock->recv(reply, zmq::recv_flags::none));
    EXPECT_EQ(reply.to_string(), REPLY_OK);
    EXPECT_EQ(output.lines(), std::vector<std::string>{"Keyboard request ignored: " +
                                                       std::to_string(frames.size()) + " frames instead of one"});

    // The channel takes the next request as it comes, whole.
    controller.key = 66;
    auto next = std::async(std::launch::async, [&] { return controller.send_commands(); });
    // The request after a rejected one is read as a single frame, which shows no leftover frames
    // of the rejected message stayed queued.
    EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::request);
    EXPECT_EQ(request.to_string(), "66");
    EXPECT_EQ(next.get(), std::optional<bool>(true));
}

INSTANTIATE_TEST_SUITE_P(
    Channel, RequestOfSeveralFrames,
    testing::Values(FramesCase{"two_key_messages", {"65", "66"}},
                    FramesCase{"ten_thousand_empty_frames", std::vector<std::string>(10000, "")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandChannels, AFrameBeyondTheLargestRequestIsDroppedUnansweredAndOthersAreServed)
{
    Socket_Client reply_side("", SIZE_PORT, "Mouse");
    Socket_Keyboard largest("127.0.0.1", SIZE_PORT, "Keyboard");
    Socket_Keyboard beyond("127.0.0.1", SIZE_PORT, "Keyboard");
    zmq::message_t request;

    // A request of exactly LARGEST_REQUEST bytes is still accepted and answered in full.
    largest.sock->send(zmq::buffer(std::string(LARGEST_REQUEST, '7')), zmq::send_flags::none);
    EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::request);
    EXPECT_EQ(request.size(), static_cast<size_t>(LARGEST_REQUEST));
    zmq::message_t reply;
    EXPECT_TRUE(largest.sock->recv(reply, zmq::recv_flags::none));

    // The oversized request goes first, then the other controller's "65", so the reply side must
    // pass over the large one to serve the small one.
    beyond.sock->send(zmq::buffer(std::string(LARGEST_REQUEST + 1, '7')), zmq::send_flags::none);
    largest.sock->send(zmq::str_buffer("65"), zmq::send_flags::none);
    EXPECT_EQ(receive_and_answer(reply_side, request), Arrival::request);
    EXPECT_EQ(request.to_string(), "65") << "only the other controller's request arrives";
    EXPECT_TRUE(largest.sock->recv(reply, zmq::recv_flags::none));
    zmq::pollitem_t arrived{reply_side.sock->handle(), 0, ZMQ_POLLIN, 0};
    // A 1.5-second poll that finds nothing shows the oversized request never turns up later
    // either.
    EXPECT_EQ(zmq::poll(&arrived, 1, 1500ms), 0) << "the large request came through";
}

}  // namespace
