// Only controllers the user allowed drive the desktop: the main paths of approval on
// the Windows program under wine, with an X server and a wine prefix of each test's
// own. Wine's windows are X windows, so xdotool answers the program's prompt as on
// Linux, and the program's pointer moves reach the X server.
#include "support/ApprovalCases.h"
#include "support/Files.h"
#include "support/TestDisplay.h"
#include "support/WinePrefix.h"
#include "support/WineProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ApprovalOnWindows : public ApprovalCases {
protected:
    ApprovalOnWindows() : ApprovalCases("\r\n") {}

    testing::AssertionResult start_program() override { return program.start(); }

    // The Windows session ends, which ends the program as a log-out does.
    void restart() override
    {
        const Finished ended = run_to_end(WinePrefix::command("wineboot", {"--end-session"}), 60000ms);
        ASSERT_EQ(ended.status, 0) << testing::PrintToString(ended.err);
        ASSERT_TRUE(eventually([&] { return program.processes().empty(); }, PATIENCE))
            << testing::PrintToString(program.processes());
        start();
    }

    // Wine's windows do not take the focus that xdotool's activation request asks of the
    // window manager, but they do take it from a click: in the margin, off every
    // control, again while a window just shown is not ready for it. The pointer stays
    // there: wine hears of its moves over its own windows only, and for a while after
    // a move reads the pointer from its own record rather than from the X server.
    void focus(const std::string& window) override
    {
        const auto focused = [&] {
            return words(capture_output({"xdotool", "getwindowfocus"})) == std::vector<std::string>{window};
        };
        EXPECT_TRUE(eventually(
            [&] {
                xdotool({"mousemove", "--window", window, "4", "4", "click", "1"});
                return eventually(focused, 1000ms);
            },
            PATIENCE))
            << "the clicks gave the focus to " << capture_output({"xdotool", "getwindowfocus"});
    }

    size_t times_logged(const std::string& line) const override
    {
        const auto lines = program.output();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    std::string controllers_file() const override { return read_file(program.folder.path() / "controllers.txt"); }

    TestDisplay display{TestDisplay::WindowManager::icewm};
    WinePrefix prefix;
    WineProgram program{prefix};
};

TEST_F(ApprovalOnWindows, AnUnknownControllerIsServedRightAfterAllowAndNotBeforeAndIsRememberedAfterARestart)
{
    serve_an_unknown_controller_only_after_allow_and_after_a_restart();
}

TEST_F(ApprovalOnWindows, ARefusedControllerIsNotServedWhileAnAllowedOneIs)
{
    refuse_a_controller_while_serving_an_allowed_one();
}

}  // namespace
