// The mouse receiver through a real reply socket, acting on a recording facility.
#include "Client.h"

#include "Gatekeeper.h"

#include "support/CapturedOutput.h"
#include "support/InputRecording.h"
#include "support/Loopback.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using Calls = std::vector<std::string>;

// Wires a sensitivity pipe to a writer and a reader, hands the reader to a mouse receiver, and
// connects a controller to the port the receiver bound. Declaration order matters, since each
// member's initializer uses the ones above it. scrll_tmr is one member handed to every
// serve_request, so its value carries across the packets of a test.
class MouseReceiver : public testing::Test {
protected:
    MouseReceiver() { set_action_pause(0); }

    // Sends one packet as a controller would and lets the receiver handle it.
    void send(std::int32_t dx, std::int32_t dy, std::int32_t action)
    {
        // Served on another thread, as serve_request blocks until the packet arrives.
        // send_commands must report the reply as true.
        auto served = std::async(std::launch::async, [this] { receiver.serve_request(scrll_tmr); });
        controller.mouse_x = dx;
        controller.mouse_y = dy;
        controller.mouse_click = action;
        ASSERT_EQ(controller.send_commands(), std::optional<bool>(true));
        served.get();
    }

    // Sends raw bytes; the reply must be "OK" whatever they hold.
    void send_raw(const std::string& bytes)
    {
        auto served = std::async(std::launch::async, [this] { receiver.serve_request(scrll_tmr); });
        controller.sock->send(zmq::buffer(bytes), zmq::send_flags::none);
        zmq::message_t reply;
        ASSERT_TRUE(controller.sock->recv(reply, zmq::recv_flags::none));
        EXPECT_EQ(reply.to_string(), REPLY_OK);
        served.get();
    }

    // Values put in the writer reach the reader through the pipe, possibly later. Waiting until
    // its size grows by their count keeps the next packet from being served before they are there.
    void queue_and_wait(std::initializer_list<int> values)
    {
        const std::size_t before = reader.size();
        for (const int value : values)
            writer.put(value);
        ASSERT_TRUE(eventually([&] { return reader.size() == before + values.size(); }));
    }

    Pipe pipe = make_pipe();
    SensitivityQueueWriter writer{pipe.write_end};
    SensitivityQueueReader reader{pipe.read_end, nullptr};
    InputRecording input;
    Client_Mouse receiver{"", reader, input, 0};
    Socket_Mouse controller{"127.0.0.1", bound_port(receiver.mouse_socket), "Mouse"};
    int scrll_tmr = 0;
};

struct Packet {
    std::int32_t dx, dy, action;
};

// One table row: a sensitivity set directly on the receiver, the packets sent in order, and the
// exact facility calls expected.
struct MouseCase {
    const char* name;
    int sensitivity;
    std::vector<Packet> packets;
    Calls calls;
};

void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.name; }

class MousePackets : public MouseReceiver, public testing::WithParamInterface<MouseCase> {};

TEST_P(MousePackets, BecomeTheseFacilityCalls)
{
    receiver.sensitivity = GetParam().sensitivity;
    for (const auto& packet : GetParam().packets)
        send(packet.dx, packet.dy, packet.action);
    EXPECT_EQ(input.calls(), GetParam().calls);
}

// The action code carried in each packet. The unknown_codes row shows any other value, such as 7
// or -1, acts as motion.
constexpr std::int32_t MOTION = 0, CLICK = 1, DOUBLE = 2, SCROLL = 3, HOLD = 4, RIGHT = 5;

// Moves fit dx × 0.75 × sensitivity, truncated toward zero. 3 at 5 is 11.25, so 11, and INT32_MAX
// at 5 gives 8053063676, beyond 32 bits. Scrolls fit -dy × sensitivity / 14, truncated: 14 at 1
// gives -1, and 5 at 3 gives -1.07, so -1. After a scroll or a right click, the next five packets
// move nothing, though a click still clicks, and further scrolls do not use up that count. A hold
// presses left only on its first packet. Anything else ends the run with release left: after the
// move, or after the scroll, and before a click.
INSTANTIATE_TEST_SUITE_P(
    Receiver, MousePackets,
    testing::Values(
        MouseCase{"truncated_toward_zero_at_1", 1,
                  {{1, 0, MOTION}, {2, 0, MOTION}, {-1, 0, MOTION}, {-2, -2, MOTION}},
                  {"move 0 0", "move 1 0", "move 0 0", "move -1 -1"}},
        MouseCase{"scaled_at_3", 3, {{1, 0, MOTION}, {-1, 1, MOTION}}, {"move 2 0", "move -2 2"}},
        MouseCase{"scaled_at_5", 5, {{3, -3, MOTION}}, {"move 11 -11"}},
        MouseCase{"no_overflow_beyond_32_bits", 5, {{INT32_MAX, INT32_MIN, MOTION}},
                  {"move 8053063676 -8053063680"}},
        MouseCase{"scroll_amounts_at_1", 1, {{0, 13, SCROLL}, {0, 14, SCROLL}, {0, -14, SCROLL}},
                  {"scroll 0", "scroll -1", "scroll 1"}},
        MouseCase{"scroll_amounts_at_3", 3, {{0, 4, SCROLL}, {0, 5, SCROLL}}, {"scroll 0", "scroll -1"}},
        MouseCase{"scroll_never_moves", 1, {{500, 100, SCROLL}}, {"scroll -7"}},
        MouseCase{"scroll_holds_off_five_packets_click_still_clicks", 1,
                  {{0, 0, SCROLL}, {10, 0, MOTION}, {10, 0, MOTION}, {10, 0, CLICK}, {10, 0, MOTION},
                   {10, 0, MOTION}, {10, 0, MOTION}},
                  {"scroll 0", "click left", "move 7 0"}},
        MouseCase{"right_click_moves_then_holds_off", 1,
                  {{10, 0, RIGHT}, {10, 0, MOTION}, {10, 0, MOTION}, {10, 0, MOTION}, {10, 0, MOTION},
                   {10, 0, MOTION}, {10, 0, MOTION}},
                  {"move 7 0", "click right", "move 7 0"}},
        MouseCase{"scrolls_do_not_count_down_the_hold_off", 1,
                  {{0, 0, SCROLL}, {0, 0, SCROLL}, {2, 0, MOTION}, {2, 0, MOTION}, {2, 0, MOTION},
                   {2, 0, MOTION}, {2, 0, MOTION}, {2, 0, MOTION}},
                  {"scroll 0", "scroll 0", "move 1 0"}},
        MouseCase{"hold_run_ended_by_motion", 1,
                  {{2, 0, HOLD}, {2, 0, HOLD}, {2, 0, HOLD}, {2, 0, MOTION}},
                  {"move 1 0", "press left", "move 1 0", "move 1 0", "move 1 0", "release left"}},
        MouseCase{"hold_run_ended_by_click", 1, {{2, 0, HOLD}, {2, 0, CLICK}},
                  {"move 1 0", "press left", "move 1 0", "release left", "click left"}},
        MouseCase{"hold_run_ended_by_scroll", 1, {{2, 0, HOLD}, {2, 20, SCROLL}},
                  {"move 1 0", "press left", "scroll -1", "release left"}},
        MouseCase{"double_click", 1, {{2, 0, DOUBLE}}, {"move 1 0", "click left", "click left"}},
        MouseCase{"unknown_codes_act_as_motion_and_end_a_hold", 1,
                  {{2, 0, HOLD}, {2, 0, 7}, {2, 0, -1}},
                  {"move 1 0", "press left", "move 1 0", "release left", "move 1 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "Release" is logged once, when the run ends, not once per held packet.
TEST_F(MouseReceiver, LogsReleaseOncePerHoldRun)
{
    CapturedOutput output;
    for (const std::int32_t action : {HOLD, HOLD, MOTION, MOTION})
        send(2, 0, action);
    const auto lines = output.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Release"), 1);
}

// Each packet takes one queued value before moving: 4 × 0.75 × 2 = 6, then × 5 gives 15, then × 3
// gives 9. With the queue empty, the last value, 3, stays in force.
TEST_F(MouseReceiver, TakesOneQueuedSensitivityPerPacketInOrder)
{
    queue_and_wait({2, 5, 3});
    for (int i = 0; i < 4; ++i)
        send(4, 0, MOTION);
    EXPECT_EQ(input.calls(), (Calls{"move 6 0", "move 15 0", "move 9 0", "move 9 0"}));
    EXPECT_EQ(reader.size(), 0u);
}

TEST_F(MouseReceiver, MessagesOfAnotherLengthAreAnsweredLoggedAndChangeNothing)
{
    queue_and_wait({5});
    send(2, 0, HOLD);  // takes the 5: holds with sensitivity 5
    // The hold above moved 2 × 0.75 × 5 = 7.5, so 7. The wrong-length packets below must neither
    // take this 2 nor end the hold.
    queue_and_wait({2});
    CapturedOutput output;
    send_raw(std::string(11, '\1'));
    send_raw(std::string(13, '\1'));
    send_raw("");
    EXPECT_EQ(output.lines(), (Calls{"mouse packet ignored: 11 bytes instead of 12",
                                     "mouse packet ignored: 13 bytes instead of 12",
                                     "mouse packet ignored: 0 bytes instead of 12"}));
    EXPECT_EQ(reader.size(), 1u) << "no sensitivity taken";
    EXPECT_TRUE(receiver.long_press) << "the hold goes on";

    // This hold takes the queued 2 and moves 4 × 1.5 = 6, with no second press because the run
    // never ended.
    send(4, 0, HOLD);
    EXPECT_EQ(input.calls(), (Calls{"move 7 0", "press left", "move 6 0"}));
}

TEST_F(MouseReceiver, AHoldOnALostConnectionIsForgottenNotReleased)
{
    // After the connection is lost, the held button is dropped without a release. So the next hold
    // presses left again.
    send(2, 0, HOLD);
    input.lose_connection();
    // The button went up with the connection: the next hold presses it again.
    send(2, 0, HOLD);
    EXPECT_EQ(input.calls(), (Calls{"move 1 0", "press left", "move 1 0", "press left"}));
}

TEST_F(MouseReceiver, AnyFailureOfOnePacketIsLoggedAndTheNextIsServed)
{
    // The failing move leaves no call, and its message is the whole log line. Once the failure is
    // cleared with an empty message, the click packet moves 1 and then clicks.
    input.fail_moves_with("the backend ran out of something");
    CapturedOutput output;
    send(2, 0, MOTION);
    EXPECT_EQ(output.lines(), Calls{"the backend ran out of something"});
    input.fail_moves_with("");
    send(2, 0, CLICK);
    EXPECT_EQ(input.calls(), (Calls{"move 1 0", "click left"}));
}

// The controller's default packet moves 0, 0 and presses left. Dropping the controller makes the
// synchronous serve_request end the run with one release left and one "Release".
TEST(MouseReceiverWatched, ItsLastControllerLeavingReleasesAHeldButton)
{
    set_action_pause(0);
    // The machine's own controllers are allowed, as on a first start.
    ControllerApprovals approvals;
    approvals.replace(first_start_decisions());
    Gatekeeper gatekeeper(context(), approvals);
    const Pipe pipe = make_pipe();
    SensitivityQueueWriter writer(pipe.write_end);
    SensitivityQueueReader reader(pipe.read_end, nullptr);
    InputRecording input;
    Client_Mouse receiver("", reader, input, 0);
    int scrll_tmr = 0;
    auto controller = std::make_unique<Socket_Mouse>("127.0.0.1", bound_port(receiver.mouse_socket), "Mouse");
    controller->mouse_click = HOLD;
    auto served = std::async(std::launch::async, [&] { receiver.serve_request(scrll_tmr); });
    ASSERT_EQ(controller->send_commands(), std::optional<bool>(true));
    served.get();

    CapturedOutput output;
    controller.reset();
    receiver.serve_request(scrll_tmr);
    EXPECT_FALSE(receiver.long_press);
    EXPECT_EQ(input.calls(), (Calls{"move 0 0", "press left", "release left"}));
    EXPECT_EQ(output.lines(), Calls{"Release"});
}

// With nothing queued, the receiver starts at sensitivity 1 and not holding. A value already
// waiting in the queue at construction is taken at once.
TEST(MouseReceiverConstruction, TakesAWaitingSensitivityElseStartsAt1)
{
    set_action_pause(0);
    InputRecording input;
    const Pipe pipe = make_pipe();
    SensitivityQueueWriter writer(pipe.write_end);
    SensitivityQueueReader reader(pipe.read_end, nullptr);

    Client_Mouse without_value("", reader, input, 0);
    EXPECT_EQ(without_value.sensitivity, 1);
    EXPECT_FALSE(without_value.long_press);

    writer.put(4);
    ASSERT_TRUE(eventually([&] { return reader.size() == 1; }));
    Client_Mouse with_value("", reader, input, 0);
    EXPECT_EQ(with_value.sensitivity, 4);
}

}  // namespace
