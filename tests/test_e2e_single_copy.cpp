// The real program where it cannot serve: another copy of it runs, or another program
// holds a channel port. The user is told (a message box and standard error) and the
// program ends, leaving whatever runs untouched.
#include "Networking.h"

#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr auto PATIENCE = 30000ms;

bool has_error_with(const Subprocess& process, const std::string& part)
{
    const auto lines = process.err_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Answers the program's message box with Return, as a user would, until the program
// ends. The search matches without regard to case, so the tray icon's window
// ("vantaloo") may come too: Return does nothing there.
bool answer_message_box(Subprocess& process)
{
    return eventually([&] {
        std::istringstream found(capture_output({"xdotool", "search", "--onlyvisible", "--pid",
                                                 std::to_string(process.pid()), "--name", "^Vantaloo$"}));
        for (std::string window; found >> window;) {
            capture_output({"xdotool", "windowactivate", window});
            capture_output({"xdotool", "key", "Return"});
        }
        return process.wait_exit(2000ms);
    }, PATIENCE);
}

class SingleCopy : public testing::Test {
protected:
    TestDisplay display{TestDisplay::WindowManager::icewm};
    ProgramUnderTest program;
};

TEST_F(SingleCopy, ASecondCopySaysTheFirstRunsAndEndsLeavingItServing)
{
    ASSERT_TRUE(program.start());
    const pid_t input_server = program.input_server();

    Subprocess second({VANTALOO_EXE});
    ASSERT_TRUE(eventually([&] { return has_error_with(second, "Vantaloo is already running."); }, PATIENCE))
        << testing::PrintToString(second.err_lines());
    EXPECT_TRUE(ProgramUnderTest::children_of(second.pid()).empty()) << "the second copy started an input server";
    EXPECT_TRUE(answer_message_box(second)) << "the second copy did not end";

    EXPECT_EQ(program.input_server(), input_server);
    EXPECT_TRUE(eventually(ProgramUnderTest::channels_answer, PATIENCE));
}

struct TakenPortCase {
    const char* name;
    int port;
};

void PrintTo(const TakenPortCase& c, std::ostream* out) { *out << c.name; }

class TakenPort : public SingleCopy, public testing::WithParamInterface<TakenPortCase> {};

TEST_P(TakenPort, IsNamedToTheUserAndTheProgramEnds)
{
    Socket_Client other_program("", GetParam().port, "Other");
    ASSERT_TRUE(other_program.bound);

    Subprocess vantaloo({VANTALOO_EXE});
    const std::string message = "TCP port " + std::to_string(GetParam().port);
    ASSERT_TRUE(eventually([&] { return has_error_with(vantaloo, message); }, PATIENCE))
        << testing::PrintToString(vantaloo.err_lines());
    EXPECT_TRUE(answer_message_box(vantaloo)) << "the program did not end";
    EXPECT_TRUE(eventually([] { return ProgramUnderTest::running_copies().empty(); }, PATIENCE))
        << "still running: " << testing::PrintToString(ProgramUnderTest::running_copies());
}

INSTANTIATE_TEST_SUITE_P(SingleCopy, TakenPort,
                         testing::Values(TakenPortCase{"MousePort", MOUSE_PORT},
                                         TakenPortCase{"KeyboardPort", KEYBOARD_PORT}),
                         [](const testing::TestParamInfo<TakenPortCase>& info) { return info.param.name; });

}  // namespace
