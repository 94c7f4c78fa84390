// The real program under a private X server: a controller drives the pointer; the
// main process keeps an input server running and never leaves one behind.
#include "Networking.h"

#include "support/CapturedOutput.h"
#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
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

constexpr auto PATIENCE = 30000ms;

bool has_line_with(const Subprocess& process, const std::string& part)
{
    const auto lines = process.out_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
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

TEST_F(Spine, TheInputServerEndsWhenTheMainProcessIsKilled)
{
    ASSERT_TRUE(program.start());
    const pid_t input_server = program.input_server();
    ASSERT_GT(input_server, 0);

    program.process->kill_now(SIGKILL);
    ASSERT_TRUE(program.process->wait_exit(PATIENCE));
    EXPECT_TRUE(eventually([&] { return ProgramUnderTest::gone(input_server); }, PATIENCE));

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
    }, PATIENCE)) << testing::PrintToString(lines);
}

// An input server that ends by any road but Exit is noticed, logged, collected and
// replaced; the new one scales by the sensitivity the settings window last gave.
TEST_F(Spine, AnInputServerThatDiesIsReplacedWithTheCurrentSensitivity)
{
    std::ofstream("slider.txt") << "4";
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.process->wait_for_line("~", PATIENCE, 6));
    const pid_t first = program.input_server();

    kill(first, SIGKILL);
    pid_t second = 0;
    ASSERT_TRUE(eventually([&] {
        second = program.input_server();
        return second > 0 && second != first;
    }, PATIENCE)) << "no new input server";
    EXPECT_EQ(ProgramUnderTest::children_of(program.process->pid()), std::vector<pid_t>{second})
        << "the ended input server was not collected";
    EXPECT_TRUE(has_line_with(*program.process, "(pid " + std::to_string(first) + ") ended by signal 9"))
        << testing::PrintToString(program.process->out_lines());
    ASSERT_TRUE(program.process->wait_for_line("create socket", PATIENCE, 4));

    capture_output({"xdotool", "mousemove", "100", "100"});
    ASSERT_TRUE(eventually([] { return pointer() == Point{100, 100}; }));
    Socket_Mouse controller("127.0.0.1", MOUSE_PORT, "Mouse");
    controller.mouse_x = 10;
    ASSERT_EQ(controller.send_commands(), std::optional<bool>(true));
    EXPECT_TRUE(eventually([] { return pointer() == Point{130, 100}; })) << testing::PrintToString(pointer());
}

// The program under a shell of its own, for starts with unusual standard streams;
// ended by a shutdown request, which ends its input server too.
class ShellStartedProgram {
public:
    explicit ShellStartedProgram(const std::string& script)
        : shell({"sh", "-c", script, VANTALOO_EXE})
    {
    }
    ~ShellStartedProgram()
    {
        if (main_process > 0)
            kill(main_process, SIGTERM);
        shell.wait_exit(PATIENCE);
    }

    // The main process: the shell itself once it has made way for the program by exec,
    // else its child that runs the program.
    bool find_main_process()
    {
        return eventually([&] {
            for (const pid_t copy : ProgramUnderTest::running_copies())
                if (copy == shell.pid() || parent_of(copy) == shell.pid())
                    main_process = copy;
            return main_process > 0;
        }, PATIENCE);
    }

    static pid_t parent_of(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string id, name;
        char state;
        pid_t parent = -1;
        stat >> id >> name >> state >> parent;
        return parent;
    }

    Subprocess shell;
    pid_t main_process = 0;
};

// A reader of standard output that goes away (here `head`, after the first line)
// ends neither process: later lines are lost, the channels go on answering, and the
// main process still looks after the input server.
TEST_F(Spine, AReaderOfTheOutputThatGoesAwayEndsNeitherProcess)
{
    ShellStartedProgram started("\"$0\" | head -n 1");
    ASSERT_TRUE(started.find_main_process());
    ASSERT_TRUE(eventually([&] { return started.shell.out_lines().size() == 1; }, PATIENCE));
    ASSERT_TRUE(eventually([&] {
        return ProgramUnderTest::children_of(started.shell.pid()) == std::vector<pid_t>{started.main_process};
    }, PATIENCE)) << "head has not ended";

    ASSERT_TRUE(eventually(ProgramUnderTest::channels_answer, PATIENCE));
    const auto servers = ProgramUnderTest::children_of(started.main_process);
    ASSERT_EQ(servers.size(), 1u);
    // Every key message that presses nothing writes a line; so does the main process
    // when the input server is killed.
    for (int request = 0; request < 5; ++request)
        ASSERT_TRUE(ProgramUnderTest::channels_answer());
    EXPECT_EQ(ProgramUnderTest::children_of(started.main_process), servers) << "the input server ended";

    kill(servers.front(), SIGKILL);
    EXPECT_TRUE(eventually([&] {
        const auto now = ProgramUnderTest::children_of(started.main_process);
        return now.size() == 1 && now != servers;
    }, PATIENCE)) << "no new input server";
    EXPECT_TRUE(eventually(ProgramUnderTest::channels_answer, PATIENCE));
    EXPECT_FALSE(ProgramUnderTest::gone(started.main_process));
}

// Started with standard input and output closed, the program's own pipes must not
// take their numbers: one main process and one input server, whose channels answer.
TEST_F(Spine, StartedWithClosedStandardStreamsItRunsOneInputServer)
{
    ShellStartedProgram started("exec \"$0\" <&- >&-");
    ASSERT_TRUE(started.find_main_process());
    ASSERT_TRUE(eventually(ProgramUnderTest::channels_answer, PATIENCE));
    EXPECT_EQ(ProgramUnderTest::running_copies().size(), 2u)
        << testing::PrintToString(ProgramUnderTest::running_copies());
    EXPECT_EQ(ProgramUnderTest::children_of(started.main_process).size(), 1u);
}

// Neither process ignores SIGPIPE: an ignored signal stays ignored in every program
// started later (the help browser, the custom keys' programs), which would then not
// end when they write to a closed pipe.
TEST_F(Spine, NeitherProcessIgnoresWritesToClosedPipes)
{
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.process->wait_for_line("~", PATIENCE, 6));
    for (const pid_t pid : {program.process->pid(), program.input_server()}) {
        const unsigned long ignored = std::stoul(ProgramUnderTest::status_field(pid, "SigIgn"), nullptr, 16);
        EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0UL) << "process " << pid;
    }
}

struct EndCase {
    const char* name;
    bool stop_the_input_server_first;
    std::string how_it_ends;  // a part of the main process's line on the input server's end
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfTheInputServer : public Spine, public testing::WithParamInterface<EndCase> {};

// Exit asks the input server to end, so that it can let go of what it holds; one
// that does not end within a grace is killed. Either way it is collected.
TEST_P(EndOfTheInputServer, AtExitItIsAskedThenKilledAfterAGrace)
{
    const EndCase& c = GetParam();
    ASSERT_TRUE(program.start());
    // The GUI is up (and handles the request) once the settings window has logged.
    ASSERT_TRUE(program.process->wait_for_line("~", PATIENCE, 6));
    const pid_t input_server = program.input_server();
    if (c.stop_the_input_server_first)
        kill(input_server, SIGSTOP);

    program.process->kill_now(SIGTERM);
    ASSERT_TRUE(program.process->wait_exit(PATIENCE));
    EXPECT_TRUE(ProgramUnderTest::gone(input_server)) << "the main process ended before its input server";
    const std::string line = "(pid " + std::to_string(input_server) + ") ";
    EXPECT_TRUE(has_line_with(*program.process, line + c.how_it_ends))
        << testing::PrintToString(program.process->out_lines());
    if (!c.stop_the_input_server_first) {
        EXPECT_FALSE(has_line_with(*program.process, line + "ended by signal 9"))
            << "an input server that could end was killed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spine, EndOfTheInputServer,
    testing::Values(EndCase{"ThatEndsWhenAsked", false, ""},
                    EndCase{"ThatIsStopped", true, "ended by signal 9"}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
