// The real program under load from many controllers at once, with valid and malformed
// requests mixed: every request is answered, nothing crashes or grows.
#include "Networking.h"

#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int CONTROLLERS = 32;
constexpr int REQUESTS = 1000;
constexpr int ONE_MIB = 1 << 20;
constexpr long MEMORY_SLACK_KIB = 8 * 1024;

std::string mouse_packet(std::int32_t dx, std::int32_t dy, std::int32_t action)
{
    const auto bytes = encode_mouse_packet({dx, dy, action});
    return std::string(bytes.begin(), bytes.end());
}

// Request `i` of a controller on the mouse channel: about one in seven moves the
// pointer, the rest are of every wrong length, one is a whole MiB.
std::string mouse_request(int i)
{
    if (i == REQUESTS / 2)
        return std::string(ONE_MIB, '\x7f');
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
std::string key_request(int i)
{
    if (i == REQUESTS / 2)
        return std::string(ONE_MIB, '7');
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

zmq::socket_t controller_socket(int port)
{
    zmq::socket_t sock(context(), zmq::socket_type::req);
    sock.set(zmq::sockopt::linger, 0);
    // Generous: under this load a request may wait for every other controller's turn.
    sock.set(zmq::sockopt::rcvtimeo, 120000);
    sock.connect("tcp://127.0.0.1:" + std::to_string(port));
    return sock;
}

// Sends `REQUESTS` requests in lockstep and counts the "OK" replies.
int exchange_all(int port, const std::function<std::string(int)>& request_for)
{
    zmq::socket_t sock = controller_socket(port);
    int answered = 0;
    for (int i = 0; i < REQUESTS; ++i) {
        sock.send(zmq::buffer(request_for(i)), zmq::send_flags::none);
        zmq::message_t reply;
        if (!sock.recv(reply, zmq::recv_flags::none))
            break;
        answered += reply.to_string() == REPLY_OK;
    }
    return answered;
}

bool answers(int port, const std::string& request)
{
    zmq::socket_t sock = controller_socket(port);
    sock.set(zmq::sockopt::rcvtimeo, 30000);
    sock.send(zmq::buffer(request), zmq::send_flags::none);
    zmq::message_t reply;
    return sock.recv(reply, zmq::recv_flags::none) && reply.to_string() == REPLY_OK;
}

class Load : public testing::Test {
protected:
    TestDisplay display;
    ProgramUnderTest program;
};

TEST_F(Load, ThirtyTwoControllersOnBothChannelsAreAllAnswered)
{
    ASSERT_TRUE(program.start());
    // Warm up both channels once, so the memory figure before the load includes what
    // serving any request needs.
    ASSERT_TRUE(answers(MOUSE_PORT, mouse_packet(0, 0, 0)));
    ASSERT_TRUE(answers(KEYBOARD_PORT, "x"));
    const pid_t input_server = program.input_server();
    const long before_kib = ProgramUnderTest::memory_kib(input_server);

    std::atomic<int> answered{0};
    std::vector<std::thread> controllers;
    for (int c = 0; c < CONTROLLERS; ++c) {
        controllers.emplace_back([&] { answered += exchange_all(MOUSE_PORT, mouse_request); });
        controllers.emplace_back([&] { answered += exchange_all(KEYBOARD_PORT, key_request); });
    }
    for (auto& controller : controllers)
        controller.join();

    EXPECT_EQ(answered.load(), 2 * CONTROLLERS * REQUESTS);
    EXPECT_TRUE(program.process->running());
    EXPECT_TRUE(answers(MOUSE_PORT, mouse_packet(1, 1, 0)));
    EXPECT_TRUE(answers(KEYBOARD_PORT, "65"));
    const long after_kib = ProgramUnderTest::memory_kib(input_server);
    std::printf("input server resident memory: %ld KiB before the load, %ld KiB after\n", before_kib, after_kib);
    EXPECT_LE(after_kib, before_kib + MEMORY_SLACK_KIB) << "before " << before_kib << " KiB";
}

TEST_F(Load, ControllersThatVanishMidRequestLeaveTheServerServing)
{
    ASSERT_TRUE(program.start());
    for (int i = 0; i < 100; ++i) {
        zmq::socket_t sock = controller_socket(i % 2 ? MOUSE_PORT : KEYBOARD_PORT);
        sock.send(zmq::buffer(i % 3 ? mouse_packet(1, 0, 4) : std::string(ONE_MIB, '1')), zmq::send_flags::none);
        // Closed at once, before the reply: linger 0 drops whatever was not yet sent.
    }
    EXPECT_TRUE(answers(MOUSE_PORT, mouse_packet(1, 1, 0)));
    EXPECT_TRUE(answers(KEYBOARD_PORT, "65"));
    EXPECT_TRUE(program.process->running());
}

TEST_F(Load, ARequestSentBeforeTheServerIsUpIsAnsweredOnceItIs)
{
    zmq::socket_t early = controller_socket(MOUSE_PORT);
    early.send(zmq::buffer(mouse_packet(2, 2, 0)), zmq::send_flags::none);

    ASSERT_TRUE(program.start());
    zmq::message_t reply;
    ASSERT_TRUE(early.recv(reply, zmq::recv_flags::none));
    EXPECT_EQ(reply.to_string(), REPLY_OK);
}

}  // namespace
