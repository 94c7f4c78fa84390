// The real program lets go of what its controllers hold on the desktop: keys (also
// those typed on spare key codes) and the held left button go up, read back from the
// X server, when the controllers leave and whenever the input server ends.
#include "Networking.h"

#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"
#include "support/XServerState.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <set>

namespace {

// Both connections sit behind unique_ptr so that an end case can close them with reset while the
// test body still runs.
struct Controllers {
    std::unique_ptr<Socket_Keyboard> keyboard;
    std::unique_ptr<Socket_Mouse> mouse;
};

struct EndCase {
    const char* name;
    // Each case ends the controllers' hold in its own way, given the running program and the open
    // controllers.
    std::function<void(ProgramUnderTest&, Controllers&)> end;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class LettingGo : public testing::TestWithParam<EndCase> {
protected:
    TestDisplay test_display;
    // Members are built in declaration order, so the connection is made only after test_display
    // exists.
    Connection x = connect();
    ProgramUnderTest program;
};

TEST_P(LettingGo, LeavesNothingHeldOnTheDesktop)
{
    ASSERT_TRUE(x);
    // Read before the program starts: the final check compares against this set to see that every
    // spare code borrowed for typing was given back.
    const std::set<int> spare_codes = codes_without_keysyms(x.get());
    ASSERT_TRUE(program.start());
    Controllers controllers{std::make_unique<Socket_Keyboard>("127.0.0.1", KEYBOARD_PORT, "Keyboard"),
                            std::make_unique<Socket_Mouse>("127.0.0.1", MOUSE_PORT, "Mouse")};
    // "A" with Shift, and "€", which this layout types on a spare code only.
    for (const std::int64_t key : {65, 8364}) {
        controllers.keyboard->key = key;
        ASSERT_EQ(controllers.keyboard->send_commands(), std::optional<bool>(true));
    }
    controllers.mouse->mouse_click = 4;
    ASSERT_EQ(controllers.mouse->send_commands(), std::optional<bool>(true));
    // Three keys are expected: "A" and Shift, plus the spare code that types "€". That a spare
    // code now has a keysym shows the borrowing took place.
    ASSERT_TRUE(eventually([&] {
        return keys_down(x.get()).size() == 3 && buttons_down(x.get()) == Button1Mask &&
               codes_without_keysyms(x.get()) != spare_codes;
    })) << "held: " << keys_down(x.get()).size() << " keys, buttons " << buttons_down(x.get());

    GetParam().end(program, controllers);
    // The longer wait leaves time for the input server to notice the end and release the keys and
    // button.
    EXPECT_TRUE(eventually([&] {
        return keys_down(x.get()).empty() && buttons_down(x.get()) == 0 &&
               codes_without_keysyms(x.get()) == spare_codes;
    }, 10000ms)) << "still held: " << keys_down(x.get()).size() << " keys, buttons " << buttons_down(x.get());
}

INSTANTIATE_TEST_SUITE_P(
    Program, LettingGo,
    testing::Values(
        EndCase{"controllers_leave",
                [](ProgramUnderTest&, Controllers& controllers) {
                    // Destroying both sockets is how the controllers leave; the program must then
                    // let go of what they held.
                    controllers.keyboard.reset();
                    controllers.mouse.reset();
                }},
        EndCase{"input_server_asked_to_end",
                [](ProgramUnderTest& program, Controllers&) {
                    const pid_t input_server = program.input_server();
                    ASSERT_GT(input_server, 0);
                    // SIGTERM asks the input server to end, and the wait makes sure it has gone
                    // before the desktop is checked.
                    kill(input_server, SIGTERM);
                    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(input_server); }));
                }},
        EndCase{"main_process_killed",
                [](ProgramUnderTest& program, Controllers&) {
                    const pid_t input_server = program.input_server();
                    // The pid is read before the kill, because the input server, left without its
                    // main process, must end on its own and release what it holds.
                    program.process->kill_now(SIGKILL);
                    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(input_server); }));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
