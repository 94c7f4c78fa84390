// The real program's keyboard channel under a private X server: keys as the X server
// sees them, and programs started for custom keys.
#include "Networking.h"

#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Whether the X server has the key of `keysym` down right now.
bool key_down(Display* display, KeySym keysym)
{
    char keys[32];
    XQueryKeymap(display, keys);
    const KeyCode code = XKeysymToKeycode(display, keysym);
    return keys[code / 8] & (1 << (code % 8));
}

std::string file_text(const fs::path& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

class KeyboardChannel : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    void send(std::int64_t key)
    {
        controller.key = key;
        ASSERT_EQ(controller.send_commands(), std::optional<bool>(true));
    }

    TestDisplay test_display{TestDisplay::WindowManager::icewm};
    Display* display = nullptr;
    ProgramUnderTest program;
    Socket_Keyboard controller{"127.0.0.1", KEYBOARD_PORT, "Keyboard"};
};

TEST_F(KeyboardChannel, TheSameCodeTwicePressesThenReleasesTheKey)
{
    ASSERT_TRUE(program.start());
    send(65);
    EXPECT_TRUE(eventually([&] { return key_down(display, XK_a) && key_down(display, XK_Shift_L); }))
        << "\"A\" is typed with Shift held";
    send(65);
    EXPECT_TRUE(eventually([&] { return !key_down(display, XK_a) && !key_down(display, XK_Shift_L); }));
    EXPECT_TRUE(program.process->wait_for_line("release", 5000ms));
}

// What a started program inherits of the input server: its standard input, and
// nothing else. Output and error go to the null device; it runs in a session of its
// own, with no signal ignored or blocked and the usual timer slack.
TEST_F(KeyboardChannel, ACustomKeyStartsItsProgramAsAFreshProcess)
{
    // A name with a space, a quote and a semicolon: all of it is the file name. The
    // script records its arguments, then stays a while as a process whose state the
    // test reads from outside.
    const fs::path tools = program.folder.path() / "my tools";
    fs::create_directories(tools);
    const fs::path script = tools / "record 'it';now.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n%s\\n' \"$#\" \"$0\" > \"$(dirname \"$0\")/args.txt\"\n"
                             "exec sleep 30\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream("paths.txt") << script.string() << "\n~\n";
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.process->wait_for_line("~", 30000ms));

    send(131);
    ASSERT_TRUE(eventually([&] { return fs::exists(tools / "args.txt") && !file_text(tools / "args.txt").empty(); },
                           30000ms));
    EXPECT_EQ(file_text(tools / "args.txt"), "0\n" + script.string() + "\n") << "no arguments, no shell";

    const auto started = ProgramUnderTest::children_of(program.input_server());
    ASSERT_EQ(started.size(), 1u);
    const pid_t pid = started.front();
    // Once the script has become `sleep` and `sleep` has done with its start-up files,
    // what is open is what the program inherited.
    const std::string process_name = "/proc/" + std::to_string(pid) + "/comm";
    ASSERT_TRUE(eventually([&] { return file_text(process_name) == "sleep\n"; }, 30000ms));
    const std::vector<std::string> inherited{"0 " + fs::read_symlink("/proc/self/fd/0").string(), "1 /dev/null",
                                             "2 /dev/null"};
    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::open_descriptors(pid) == inherited; }, 30000ms))
        << testing::PrintToString(ProgramUnderTest::open_descriptors(pid))
        << ": only standard input, output and error, the last two on the null device";

    EXPECT_EQ(ProgramUnderTest::session_of(pid), pid) << "not in a session of its own";
    // Of the signals past 31, the C library's posix_spawn leaves its own two (32, 33)
    // ignored in the child of a threaded program; no program uses them.
    const unsigned long ignored = std::stoul(ProgramUnderTest::status_field(pid, "SigIgn"), nullptr, 16);
    EXPECT_EQ(ignored & 0x7fffffffUL, 0UL) << "signals ignored: " << std::hex << ignored;
    EXPECT_EQ(ProgramUnderTest::status_field(pid, "SigBlk"), "0000000000000000");
    // The test's own slack is what the program was started with, through both processes.
    EXPECT_EQ(file_text("/proc/" + std::to_string(pid) + "/timerslack_ns"), file_text("/proc/self/timerslack_ns"));

    // Once it ends, the finished program is collected: no zombie stays behind.
    kill(pid, SIGKILL);
    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(pid); }, 30000ms));
    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::zombies_of(program.input_server()).empty(); }, 30000ms));
}

TEST_F(KeyboardChannel, AnUnboundCustomKeyIsLoggedAndTheReceiverGoesOn)
{
    ASSERT_TRUE(program.start());
    // The settings window writes the default bindings file before it logs its lines.
    ASSERT_TRUE(program.process->wait_for_line("~", 30000ms, 6));
    send(130);
    EXPECT_TRUE(eventually([&] {
        for (const auto& line : program.process->out_lines())
            if (line.find("cannot start program \"~\"") != std::string::npos)
                return true;
        return false;
    }));
    send(8);
    EXPECT_TRUE(eventually([&] { return key_down(display, XK_BackSpace); }));
    send(8);
}

}  // namespace
