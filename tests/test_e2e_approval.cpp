// Only controllers the user allowed drive the desktop. The real program on a private X
// server with IceWM as tray host; controllers are plain ZeroMQ request sockets from
// addresses of the loopback network (127.0.0.2, 127.0.0.3, ...), and the user answers
// the real prompt and uses the real "Controllers" window with keys sent by xdotool.
// What was served is read back from the X pointer and the controllers file.
#include "support/ApprovalCases.h"
#include "support/Controller.h"
#include "support/Files.h"
#include "support/ProgramUnderTest.h"
#include "support/Subprocess.h"
#include "support/TestDisplay.h"
#include "support/Xdotool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

namespace {

class Approval : public ApprovalCases {
protected:
    Approval() : ApprovalCases("\n") {}

    testing::AssertionResult start_program() override { return program.start(); }

    void restart() override
    {
        program.process->kill_now(SIGTERM);
        ASSERT_TRUE(program.process->wait_exit(PATIENCE));
        ASSERT_TRUE(eventually([] { return ProgramUnderTest::running_copies().empty(); }, PATIENCE));
        start();
    }

    size_t times_logged(const std::string& line) const override
    {
        const auto lines = program.process->out_lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // Opens the tray menu and picks its first entry, "Controllers...".
    std::string open_controllers_window()
    {
        std::vector<std::string> icons;
        // Before the first click the settings window is hidden: the icon is all there is.
        if (!eventually([&] { return !(icons = visible_windows()).empty(); }, PATIENCE)) {
            ADD_FAILURE() << "no tray icon";
            return "";
        }
        xdotool({"mousemove", "--window", icons.front(), "11", "11", "click", "3"});
        EXPECT_TRUE(eventually([&] { return visible_windows().size() > icons.size(); }, PATIENCE))
            << "no menu appeared";
        xdotool({"key", "Down"});
        xdotool({"key", "Return"});
        const std::string window = window_named("Controllers", PATIENCE);
        EXPECT_FALSE(window.empty()) << "no Controllers window";
        xdotool({"mousemove", "400", "400"});
        return window;
    }

    std::vector<std::string> visible_windows() const
    {
        return words(capture_output({"xdotool", "search", "--onlyvisible", "--pid",
                                     std::to_string(program.process->pid())}));
    }

    std::string controllers_file() const override { return read_file(program.folder.path() / "controllers.txt"); }

    TestDisplay display{TestDisplay::WindowManager::icewm};
    ProgramUnderTest program;
};

TEST_F(Approval, AnUnknownControllerIsServedRightAfterAllowAndNotBeforeAndIsRememberedAfterARestart)
{
    serve_an_unknown_controller_only_after_allow_and_after_a_restart();
}

TEST_F(Approval, ARefusedControllerIsNotServedWhileAnAllowedOneIs)
{
    refuse_a_controller_while_serving_an_allowed_one();
}

TEST_F(Approval, ARemovedControllerGetsItsOkAndMovesNothingWhileAnAllowedOneIsServed)
{
    Controller own("127.0.0.1");
    Controller other("127.0.0.2");
    other.send_motion(0);
    press(prompt_about("127.0.0.2"), "alt+a");
    ASSERT_TRUE(other.replied(PATIENCE));
    ASSERT_TRUE(other.moves_pointer());

    // The list shows 127.0.0.1 first and selected; the second line is 127.0.0.2.
    const std::string window = open_controllers_window();
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "Down"});
    xdotool({"key", "alt+r"});
    ASSERT_TRUE(controllers_file_becomes({"127.0.0.1 allow"}));

    const int before = pointer_x();
    other.send_motion(4);
    EXPECT_TRUE(other.replied(PATIENCE)) << "a removed controller's request still gets its OK";
    EXPECT_TRUE(own.moves_pointer());
    // The allowed controller's motion alone (4 × 3 × 0.75), nothing of the removed one's.
    EXPECT_EQ(pointer_x(), before + 9);
    EXPECT_TRUE(program.process->wait_for_line(
        "the Mouse channel ignores requests from \"127.0.0.2\", which is no allowed controller", PATIENCE));
}

TEST_F(Approval, TheCheckboxLetsEveryControllerInWithoutAskingAndUntickedAsksAgain)
{
    const std::string window = open_controllers_window();
    press(window, "alt+a");
    ASSERT_TRUE(controllers_file_becomes({"* allow", "127.0.0.1 allow"}));
    Controller newcomer("127.0.0.4");
    EXPECT_TRUE(newcomer.moves_pointer());

    press(window, "alt+a");
    ASSERT_TRUE(controllers_file_becomes({"127.0.0.1 allow"}));
    Controller next("127.0.0.5");
    next.send_motion(4);
    prompt_about("127.0.0.5");
    EXPECT_FALSE(next.replied(1000ms));
    // Exit ends the program also while a prompt waits.
    program.process->kill_now(SIGTERM);
    EXPECT_TRUE(program.process->wait_exit(PATIENCE));
    EXPECT_EQ(program.process->exit_code(), std::optional<int>(0));
}

class CorruptFile : public Approval {
protected:
    void SetUp() override
    {
        std::ofstream(program.folder.path() / "controllers.txt") << "* allow\n127.0.0.1 allow\nyes please\n";
        Approval::SetUp();
    }
};

TEST_F(CorruptFile, AllowsNobodyUntilTheUserDecides)
{
    const auto errors = program.process->err_lines();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("controllers.txt line 3") != std::string::npos &&
               line.find("no controller is allowed until you decide") != std::string::npos;
    })) << testing::PrintToString(errors);
    Controller own("127.0.0.1");
    own.send_motion(4);
    const std::string prompt = prompt_about("127.0.0.1");
    EXPECT_FALSE(own.replied(1000ms)) << "served by a corrupt file";
    press(prompt, "alt+a");
    EXPECT_TRUE(own.replied(PATIENCE));
    // The input server hears of the decision first, the file follows.
    EXPECT_TRUE(controllers_file_becomes({"127.0.0.1 allow"}));
}

}  // namespace
