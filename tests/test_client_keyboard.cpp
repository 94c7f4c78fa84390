// The keyboard receiver through a real reply socket, acting on a recording facility.
#include "Client.h"

#include "Gatekeeper.h"
#include "ProgramStarts.h"

#include "support/CapturedOutput.h"
#include "support/InputRecording.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

namespace {

using Lines = std::vector<std::string>;

// Binds a keyboard receiver and a controller socket connected to the port the receiver bound.
// receiver must stay declared above controller, because the controller's initializer reads
// receiver.keyboard_socket.
class KeyboardReceiver : public testing::Test {
protected:
    // Sets the action pause to 0 so no key action waits between calls.
    KeyboardReceiver() { set_action_pause(0); }

    // Sends one key message as raw bytes; the reply must be "OK" whatever they hold.
    void send(const std::string& message)
    {
        // serve_request runs on another thread because it blocks until the controller's message
        // comes in. served.get() then waits for it and rethrows anything it threw.
        auto served = std::async(std::launch::async, [this] { receiver.serve_request(); });
        controller.sock->send(zmq::buffer(message), zmq::send_flags::none);
        zmq::message_t reply;
        ASSERT_TRUE(controller.sock->recv(reply, zmq::recv_flags::none));
        EXPECT_EQ(reply.to_string(), REPLY_OK);
        served.get();
    }

    TempWorkingDir folder;
    InputRecording input;
    Client_Keyboard receiver{"", input, 0};
    Socket_Keyboard controller{"127.0.0.1", bound_port(receiver.keyboard_socket), "Keyboard"};
};

// One table row: the messages sent in order, then the exact facility calls and log lines they must
// yield.
struct KeyCase {
    const char* name;
    std::vector<std::string> messages;
    Lines calls;
    Lines log;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyMessages : public KeyboardReceiver, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMessages, BecomeTheseKeysAndLogLines)
{
    CapturedOutput output;
    for (const auto& message : GetParam().messages)
        send(message);
    EXPECT_EQ(input.calls(), GetParam().calls);
    EXPECT_EQ(output.lines(), GetParam().log);
}

// Keys toggle by name, not by code. 65 twice gives down then up, while 65 and 97 are two keys. 16
// and 304 both name shift, so the second releases it; 222 and 39 share the ' key the same way.
// Codes above 127 that are not media keys become the UTF-8 encoding of their code point. Leading
// sign and surrounding spaces are accepted. Every bad message leaves no call and logs one line
// saying why, in send order.
INSTANTIATE_TEST_SUITE_P(
    Classified, KeyMessages,
    testing::Values(
        KeyCase{"same_code_presses_then_releases", {"65", "65"},
                {"key_down A", "key_up A"}, {"press", "release"}},
        KeyCase{"upper_and_lower_case_are_separate_keys", {"65", "97", "97"},
                {"key_down A", "key_down a", "key_up a"}, {"press", "press", "release"}},
        KeyCase{"codes_of_one_name_share_the_toggle", {"16", "304", "222", "39"},
                {"key_down shift", "key_up shift", "key_down '", "key_up '"},
                {"press", "release", "press", "release"}},
        KeyCase{"arrows_and_the_special_table", {"37", "38", "40", "601", "600", "8", "13", "91"},
                {"key_down left", "key_down up", "key_down down", "key_down right", "key_down del",
                 "key_down backspace", "key_down enter", "key_down winleft"},
                Lines(8, "press")},
        KeyCase{"39_and_46_are_characters", {"46", "46"}, {"key_down .", "key_up ."}, {"press", "release"}},
        KeyCase{"media_codes_through_the_key_table", {"175", "174", "173", "176", "177", "179"},
                {"key_down volumeup", "key_down volumedown", "key_down volumemute", "key_down nexttrack",
                 "key_down prevtrack", "key_down playpause"},
                Lines(6, "press")},
        KeyCase{"178_is_a_character", {"178"}, {"key_down \xC2\xB2"}, {"press"}},
        KeyCase{"characters_beyond_ascii", {"8364", "20013", "128512"},
                {"key_down \xE2\x82\xAC", "key_down \xE4\xB8\xAD", "key_down \xF0\x9F\x98\x80"},
                Lines(3, "press")},
        KeyCase{"sign_and_white_space_allowed", {"+65", " 65 "}, {"key_down A", "key_up A"},
                {"press", "release"}},
        KeyCase{"bad_messages_press_nothing", {"-1", "1114112", "1000000000000000000000000000000", "abc", "",
                                               "\xFF\x36\x35", "55296"},
                {},
                {"key code -1 is no Unicode code point (0 to 1114111)",
                 "key code 1114112 is no Unicode code point (0 to 1114111)",
                 "key code \"1000000000000000000000000000000\" is out of range",
                 "key message \"abc\" is not a whole number", "key message \"\" is not a whole number",
                 "key message is not valid UTF-8", "key code 55296 is a surrogate, not a character"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing key_down must not leave q in pressed_keys, else a later 113 would be taken as a
// release. "press" is logged before the attempt, so it appears ahead of the failure line, and the
// next key is still served.
TEST_F(KeyboardReceiver, AFailedKeyDownLeavesTheKeyUpAndTheReceiverGoesOn)
{
    input.fail_key("q");
    CapturedOutput output;
    send("113");
    EXPECT_EQ(receiver.pressed_keys.count("q"), 0u);
    send("65");
    EXPECT_EQ(output.lines(), (Lines{"press", "key_down failed for key \"q\"", "press"}));
    EXPECT_EQ(input.calls(), Lines{"key_down A"});
}

TEST_F(KeyboardReceiver, CustomCodesStartProgramsAndAreNotKeys)
{
    // Slot F (126) names a program that does not exist; slot E (127) has no line.
    std::ofstream("paths.txt") << "~\n~\n~\n~\n";
    prepare_program_starts();
    CapturedOutput output;
    // 131 tries to start "~" and logs that it cannot. 127 and 126 each log that paths.txt has no
    // line. None of these codes reaches the facility or pressed_keys. Only the first three of the
    // four log lines are checked.
    send("131");
    send("127");
    send("126");
    send("126");
    EXPECT_TRUE(input.calls().empty());
    EXPECT_TRUE(receiver.pressed_keys.empty()) << "custom codes are never toggled";
    const auto lines = output.lines();
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("cannot start program \"~\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "paths.txt has no line for custom key E");
    EXPECT_EQ(lines[2], "paths.txt has no line for custom key F");
}

TEST_F(KeyboardReceiver, KeysHeldOnALostConnectionAreForgottenNotReleased)
{
    send("65");
    // After the connection is lost, the held A is dropped without a key_up. So the second 65 is a
    // fresh press and the third releases it.
    input.lose_connection();
    // The key went up with the connection: the next message presses it again.
    send("65");
    send("65");
    EXPECT_EQ(input.calls(), (Lines{"key_down A", "key_down A", "key_up A"}));
}

// With a Gatekeeper watching the receiver, three keys are held (A, shift and code 8364) and then
// the controller is dropped. The synchronous serve_request must return once it sees the controller
// leave, sending each held key one key_up and logging one "release". The release order is not
// fixed, so the calls are sorted before comparing.
TEST(KeyboardReceiverWatched, ItsLastControllerLeavingReleasesEveryHeldKey)
{
    set_action_pause(0);
    // The machine's own controllers are allowed, as on a first start.
    ControllerApprovals approvals;
    approvals.replace(first_start_decisions());
    Gatekeeper gatekeeper(context(), approvals);
    InputRecording input;
    Client_Keyboard receiver("", input, 0);
    auto controller = std::make_unique<Socket_Keyboard>("127.0.0.1", bound_port(receiver.keyboard_socket), "Keyboard");
    for (const std::int64_t key : {65, 16, 8364}) {
        controller->key = key;
        auto served = std::async(std::launch::async, [&] { receiver.serve_request(); });
        ASSERT_EQ(controller->send_commands(), std::optional<bool>(true));
        served.get();
    }
    input.clear();
    CapturedOutput output;
    controller.reset();
    receiver.serve_request();
    EXPECT_TRUE(receiver.pressed_keys.empty());
    auto calls = input.calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Lines{"key_up A", "key_up shift", "key_up \xE2\x82\xAC"}));
    EXPECT_EQ(output.lines(), Lines(3, "release"));
}

}  // namespace
