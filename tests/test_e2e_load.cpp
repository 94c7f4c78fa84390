// The real program under load from many controllers at once, with valid and malformed
// requests mixed: every request is answered, nothing crashes or grows.
#include "Networking.h"

#include "support/LoadMix.h"
#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

constexpr int REQUESTS = 1000;
constexpr long MEMORY_SLACK_KIB = 8 * 1024;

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

    EXPECT_EQ(load_both_channels(REQUESTS), 2 * LOAD_CONTROLLERS * REQUESTS);
    EXPECT_TRUE(program.process->running());
    EXPECT_TRUE(answers(MOUSE_PORT, mouse_packet(1, 1, 0)));
    EXPECT_TRUE(answers(KEYBOARD_PORT, "65"));
    const long after_kib = ProgramUnderTest::memory_kib(input_server);
    std::printf("input server resident memory: %ld KiB before the load, %ld KiB after\n", before_kib, after_kib);
    // Only the plain build's memory says anything: the sanitizers' allocators keep
    // freed memory aside to catch late uses, and shadow every byte in use. (The leak
    // checker watches the program in the AddressSanitizer build instead.)
    if (std::string_view(VANTALOO_SANITIZER).empty()) {
        EXPECT_LE(after_kib, before_kib + MEMORY_SLACK_KIB) << "before " << before_kib << " KiB";
    }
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
