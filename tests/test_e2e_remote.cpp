// The real program driven by vantaloo-remote, as a user on another computer would.
// GoogleTest before Xlib, whose macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "Networking.h"

#include "support/EventWindow.h"
#include "support/ProgramUnderTest.h"
#include "support/Subprocess.h"
#include "support/TestDisplay.h"
#include "support/XServerState.h"

#include <zmq.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace {

// --- The real program, driven by vantaloo-remote ------------------------------------

Finished remote(const std::vector<std::string>& arguments)
{
    // The remote program's path comes first, followed by the given arguments; run_to_end allows it
    // up to 60 s to finish.
    std::vector<std::string> argv{VANTALOO_REMOTE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_to_end(argv, 60000ms);
}

std::string joined(const std::vector<std::string>& lines)
{
    // Each line ends with a newline, and no lines give an empty string; the result feeds failure
    // messages and text searches.
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class DrivenByRemote : public testing::Test {
protected:
    void SetUp() override
    {
        // A stored sensitivity of 4 is written before the start; the moves below expect each unit
        // to become 4 × 0.75 = 3 pixels.
        std::ofstream("slider.txt") << "4";
        ASSERT_TRUE(program.start());
        // The stored sensitivity is queued before the window logs the six bindings.
        ASSERT_TRUE(program.process->wait_for_line("~", 30000ms, 6));
    }

    // The display is declared first so that both the connection and the program start on it.
    TestDisplay display{TestDisplay::WindowManager::icewm};
    Connection x = connect();
    ProgramUnderTest program;
};

TEST_F(DrivenByRemote, MovesAndDragsThePointerAndLetsTheButtonGo)
{
    // A known starting point, so the moves can be checked as exact positions.
    warp_pointer(x.get(), {100, 100});

    const Finished moved = remote({"--host", "127.0.0.1", "move", "10", "-4"});
    // 10 × 4 × 0.75 = 30 and −4 × 4 × 0.75 = −12.
    EXPECT_EQ(moved.status, 0) << joined(moved.err);
    // 100 + 30 = 130 and 100 − 12 = 88.
    EXPECT_TRUE(eventually([&] { return pointer_position(x.get()) == Point{130, 88}; }))
        << pointer_position(x.get());

    const Finished dragged = remote({"--host", "127.0.0.1", "drag", "20", "10"});
    EXPECT_EQ(dragged.status, 0) << joined(dragged.err);
    // At 3 pixels per unit: 130 + 20 × 3 = 190 and 88 + 10 × 3 = 118. No buttons held means the
    // drag let go of its button.
    EXPECT_TRUE(eventually([&] {
        const PointerState now = pointer_state(x.get());
        return now.at == Point{190, 118} && now.buttons == 0;
    })) << pointer_position(x.get()) << " buttons " << buttons_down(x.get());
    EXPECT_TRUE(program.process->wait_for_line("Release", 10000ms));
}

TEST_F(DrivenByRemote, ClicksReachAWindowOnTheDesktop)
{
    EventWindow window(x.get());
    warp_pointer(x.get(), {300, 200});

    for (const char* click : {"click", "double-click", "right-click"}) {
        const Finished clicked = remote({"--host", "127.0.0.1", click});
        EXPECT_EQ(clicked.status, 0) << click << ": " << joined(clicked.err);
    }

    // A click gives one press and release of button 1, a double-click gives two, and a right-click
    // gives one of button 3. All land at 300,200 because the pointer never moves.
    const std::vector<std::string> expected = {
        "press 1 at 300,200", "release 1 at 300,200", "press 1 at 300,200", "release 1 at 300,200",
        "press 1 at 300,200", "release 1 at 300,200", "press 3 at 300,200", "release 3 at 300,200"};
    EXPECT_TRUE(eventually([&] { return window.pointer_events() == expected; }, 10000ms))
        << testing::PrintToString(window.pointer_events());
}

TEST_F(DrivenByRemote, TypesTextIntoAWindowOnTheDesktop)
{
    Subprocess window({TEXT_FIELD_WINDOW});
    // Typing must wait until the field has focus, or the keys would go elsewhere.
    ASSERT_TRUE(window.wait_for_line("focused", 20000ms));
    // Plain, shifted, and characters that the test server's layout lacks.
    const std::string text = "Hello, Grüße €中";

    const Finished typed = remote({"--host", "127.0.0.1", "type", text});

    EXPECT_EQ(typed.status, 0) << joined(typed.err);
    // The window reports its whole text, so every character has to arrive, including those the
    // layout lacks.
    EXPECT_TRUE(window.wait_for_line("text:" + text, 20000ms)) << joined(window.out_lines());
    window.kill_now(SIGTERM);
    window.wait_exit(5000ms);
    window.wait_streams_closed(5000ms);
}

TEST_F(DrivenByRemote, LaunchStartsTheBoundProgramAndAScriptStopsAtItsFailingLine)
{
    const auto marker = program.folder.path() / "launched";
    const auto launcher = program.folder.path() / "launcher.sh";
    // The launcher only creates the marker file, so the marker's existence proves that the bound
    // program ran.
    std::ofstream(launcher) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    // Six binding lines, with the launcher in the second and "~" in the rest; "launch B" is
    // expected to reach it.
    std::ofstream("paths.txt") << "~\n" << launcher.string() << "\n~\n~\n~\n~\n";

    const auto script = program.folder.path() / "script.txt";
    std::ofstream(script) << "# start the program on B\nlaunch B\nmove 1 x\n";
    const Finished refused = remote({"--host", "127.0.0.1", "script", script.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(joined(refused.err).find("line 3: DY must be a whole number"), std::string::npos)
        << joined(refused.err);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a script with a bad line must send nothing";

    // Truncating replaces the script; a comment and a blank line must not count as errors.
    std::ofstream(script, std::ios::trunc) << "# start the program on B\n\nlaunch B\n";
    const Finished launched = remote({"--host", "127.0.0.1", "script", script.string()});
    EXPECT_EQ(launched.status, 0) << joined(launched.err);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }, 10000ms));
}

// A desktop whose channel takes requests but never answers them.
TEST(RemoteWithoutAnswer, GivesUpAfterThreeSecondsWithAClearMessage)
{
    zmq::context_t context;
    // A router socket accepts the remote's requests on the mouse port but never replies, which
    // leaves the remote waiting for an answer.
    zmq::socket_t silent(context, zmq::socket_type::router);
    silent.bind("tcp://127.0.0.1:" + std::to_string(MOUSE_PORT));

    const Finished outcome = remote({"--host", "127.0.0.1", "click"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(joined(outcome.out).find("Connection Issue"), std::string::npos) << joined(outcome.out);
    EXPECT_NE(joined(outcome.err).find("no answer from 127.0.0.1 port 9999 within 3 s"), std::string::npos)
        << joined(outcome.err);
}

TEST(RemoteWithoutDesktop, AnUnknownHostOrNoAnnouncementEndsWithAClearMessage)
{
    // The .invalid top-level domain never resolves, so the name lookup is sure to fail.
    const Finished unknown = remote({"--host", "no-such-desktop.invalid", "click"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(joined(unknown.err).find("unknown host \"no-such-desktop.invalid\""), std::string::npos)
        << joined(unknown.err);

    // Without --host the remote waits for a desktop to announce itself, and --wait cuts that wait
    // to half a second.
    const Finished unheard = remote({"--wait", "0.5", "click"});
    EXPECT_EQ(unheard.status, 1);
    EXPECT_NE(joined(unheard.err).find("no desktop announced itself"), std::string::npos) << joined(unheard.err);
}

}  // namespace
