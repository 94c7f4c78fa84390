// The real program under a private X server: a controller drives the pointer, and the
// input server never outlives the main process.
#include "Networking.h"

#include "support/CapturedOutput.h"
#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

namespace {

struct Point {
    int x, y;
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }

Point pointer()
{
    std::istringstream shell(capture_output({"xdotool", "getmouselocation", "--shell"}));
    Point point{-1, -1};
    std::string line;
    while (std::getline(shell, line)) {
        if (line.rfind("X=", 0) == 0)
            point.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0)
            point.y = std::stoi(line.substr(2));
    }
    return point;
}

class Spine : public testing::Test {
protected:
    TestDisplay display{TestDisplay::WindowManager::icewm};
    ProgramUnderTest program;
};

TEST_F(Spine, AControllerMovesThePointerScaledByTheStoredSensitivity)
{
    std::ofstream("slider.txt") << "4";
    ASSERT_TRUE(program.start());
    // The settings window queues the stored sensitivity once it has read it, before
    // it logs the six bindings.
    ASSERT_TRUE(program.process->wait_for_line("~", 30000ms, 6));
    capture_output({"xdotool", "mousemove", "100", "100"});
    ASSERT_TRUE(eventually([] { return pointer() == Point{100, 100}; }));

    Socket_Mouse controller("127.0.0.1", MOUSE_PORT, "Mouse");
    controller.mouse_x = 10;
    controller.mouse_y = -4;
    ASSERT_EQ(controller.send_commands(), std::optional<bool>(true));
    // 10 × 4 × 0.75 = 30 and −4 × 4 × 0.75 = −12.
    EXPECT_TRUE(eventually([] { return pointer() == Point{130, 88}; })) << testing::PrintToString(pointer());
}

TEST_F(Spine, TheInputServerEndsWithinASecondWhenTheMainProcessIsKilled)
{
    ASSERT_TRUE(program.start());
    const pid_t input_server = program.input_server();
    ASSERT_GT(input_server, 0);

    program.process->kill_now(SIGKILL);
    ASSERT_TRUE(program.process->wait_exit(5000ms));
    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(input_server); }, 1000ms));

    // Both channel ports are free again. The attempt's lines are read after the capture
    // ends, so that a failure's own message is not captured with them.
    std::vector<std::string> lines;
    EXPECT_TRUE(eventually([&] {
        {
            CapturedOutput output;
            Socket_Client mouse("", MOUSE_PORT, "Mouse");
            Socket_Client keyboard("", KEYBOARD_PORT, "Keyboard");
            lines = output.lines();
        }
        return lines == std::vector<std::string>{"create socket", "create socket"};
    }, 1000ms)) << testing::PrintToString(lines);
}

}  // namespace
