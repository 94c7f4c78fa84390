// The whole program on a GNOME Wayland desktop of the test's own: its GUI through
// GDK's Wayland backend, with no tray to put an icon in, and its input server asking
// the user's consent through the desktop portal. The test is the user at the desk: it
// answers the portal's dialog and works the settings window with the seat's keyboard.
// A window that records its keyboard focus is on the desktop first: when it loses the
// focus, the dialog has it.
#include <gtest/gtest.h>

#include "support/Eventually.h"
#include "support/Files.h"
#include "support/ProgramUnderTest.h"
#include "support/Subprocess.h"
#include "support/WaylandDesktop.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr auto PATIENCE = 30000ms;
const std::string WAITING = "Status shown: Vantaloo: remote control is off (waiting for the user to allow it in the "
                            "desktop's dialog)";

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

class ProgramOnWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorder.wait_for_line("focus in", PATIENCE)) << testing::PrintToString(recorder.err_lines());
        write_file(program.folder.path() / "slider.txt", "3");
        ASSERT_TRUE(program.start({VANTALOO_EXE}, {{"GDK_BACKEND", "wayland"}}, program.folder.path().string()));
        ASSERT_TRUE(eventually([&] { return has_line_starting(program.process->err_lines(), "The desktop has no system tray"); },
                               PATIENCE))
            << testing::PrintToString(program.process->err_lines());
        ASSERT_TRUE(program.process->wait_for_line(WAITING, PATIENCE)) << testing::PrintToString(program.process->out_lines());
        ASSERT_TRUE(recorder.wait_for_line("focus out", PATIENCE)) << "no consent dialog came up";
    }

    // Answers the portal's dialog until a log line starts with `answered`.
    ::testing::AssertionResult answer_dialog(const ConsentAnswer& answer, const std::string& answered)
    {
        if (answer_consent_dialog(keyboard, answer,
                                  [&] { return has_line_starting(program.process->out_lines(), answered); }, PATIENCE))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog was not answered: " << testing::PrintToString(program.process->out_lines());
    }

    std::string file(const std::string& name) const { return read_file(program.folder.path() / name); }

    WaylandDesktop desktop;
    CompositorKeyboard keyboard{desktop};
    Subprocess recorder{{WAYLAND_RECORDER}, {{"GDK_BACKEND", "wayland"}}};
    ProgramUnderTest program;
};

// Allowed, remote control is on; the settings window, shown for want of a tray, takes
// keys like any Wayland window, and closing it ends the program.
TEST_F(ProgramOnWayland, AllowedTheWindowWorksAndClosingItEndsTheProgram)
{
    ASSERT_TRUE(answer_dialog(ALLOW_REMOTE_CONTROL, "Status shown: Vantaloo Running"));
    ASSERT_TRUE(ProgramUnderTest::channels_answer());

    // The settings window came up once the dialog was answered, and has the focus;
    // its slider is the first control.
    EXPECT_TRUE(eventually([&] {
        keyboard.chord({KEY_RIGHT});
        return file("slider.txt") != "3";
    }, PATIENCE)) << "the settings window took no key";

    const pid_t input_server = program.input_server();
    keyboard.chord({KEY_LEFTALT, KEY_F4});
    ASSERT_TRUE(program.process->wait_exit(PATIENCE)) << "closing the window left the program running";
    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(input_server); }, PATIENCE));
}

// Refused, remote control is off and the window says why; the controllers are still
// answered, and nothing else changes.
TEST_F(ProgramOnWayland, RefusedRemoteControlIsOffAndTheChannelsStillAnswer)
{
    ASSERT_TRUE(answer_dialog(REFUSE_REMOTE_CONTROL, "Status shown: Vantaloo: remote control is off (the user did not allow remote control"));
    EXPECT_TRUE(ProgramUnderTest::channels_answer());
    EXPECT_TRUE(has_line_starting(program.process->out_lines(), "Remote control is off: the user did not allow"));
    EXPECT_TRUE(program.process->running());
}

}  // namespace
