// Only controllers the user allowed drive the desktop. The real program on a private X
// server with IceWM as tray host; controllers are plain ZeroMQ request sockets from
// addresses of the loopback network (127.0.0.2, 127.0.0.3, ...), and the user answers
// the real prompt and uses the real "Controllers" window with keys sent by xdotool.
// What was served is read back from the X pointer and the controllers file.
#include "Networking.h"

#include "support/ProgramUnderTest.h"
#include "support/Subprocess.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr auto PATIENCE = 20000ms;

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    capture_output(arguments);
}

std::vector<std::string> windows_named(const std::string& title)
{
    return words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
}

int pointer_x()
{
    const std::string location = capture_output({"xdotool", "getmouselocation"});
    return std::stoi(location.substr(location.find("x:") + 2));
}

// A controller's mouse channel: a plain libzmq REQ socket from `source`.
class Controller {
public:
    explicit Controller(const std::string& source) : sock_(context(), zmq::socket_type::req)
    {
        sock_.set(zmq::sockopt::linger, 0);
        sock_.connect("tcp://" + source + ":0;127.0.0.1:" + std::to_string(MOUSE_PORT));
    }

    // Sends a packet that moves the pointer by `dx` (scaled by the sensitivity 3 × 0.75).
    void send_motion(std::int32_t dx)
    {
        const auto packet = encode_mouse_packet({dx, 0, 0});
        sock_.send(zmq::buffer(packet), zmq::send_flags::none);
    }

    // Whether the reply to the last request comes within `wait`.
    bool replied(std::chrono::milliseconds wait)
    {
        zmq::pollitem_t item{sock_.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, wait) == 0)
            return false;
        zmq::message_t reply;
        return sock_.recv(reply, zmq::recv_flags::none) && reply.to_string() == REPLY_OK;
    }

    // One motion to the right, answered; whether the pointer moved.
    bool moves_pointer()
    {
        const int before = pointer_x();
        send_motion(4);
        if (!replied(PATIENCE))
            return false;
        // The receiver answers before it acts: the motion follows the reply.
        return eventually([&] { return pointer_x() != before; }, 2000ms);
    }

private:
    zmq::socket_t sock_;
};

class Approval : public testing::Test {
protected:
    void SetUp() override { start(); }

    void start()
    {
        ASSERT_TRUE(program.start());
        xdotool({"mousemove", "400", "400"});
    }

    // Ends the program as a log-out does and starts it again in the same folder.
    void restart()
    {
        program.process->kill_now(SIGTERM);
        ASSERT_TRUE(program.process->wait_exit(PATIENCE));
        ASSERT_TRUE(eventually([] { return ProgramUnderTest::running_copies().empty(); }, PATIENCE));
        start();
    }

    bool logged(const std::string& line) const
    {
        const auto lines = program.process->out_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Waits for the prompt about `address` and gives its window.
    std::string prompt_about(const std::string& address)
    {
        EXPECT_TRUE(program.process->wait_for_line("Asking the user about the controller at " + address, PATIENCE));
        std::string window;
        EXPECT_TRUE(eventually([&] {
            const auto found = windows_named("New controller");
            return !found.empty() && !(window = found.front()).empty();
        }, PATIENCE)) << "no prompt on the screen";
        return window;
    }

    // Presses a button of a window by its mnemonic.
    static void press(const std::string& window, const std::string& key)
    {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"key", key});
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
        std::string window;
        EXPECT_TRUE(eventually([&] {
            const auto found = windows_named("Controllers");
            return !found.empty() && !(window = found.front()).empty();
        }, PATIENCE)) << "no Controllers window";
        xdotool({"mousemove", "400", "400"});
        return window;
    }

    std::vector<std::string> visible_windows() const
    {
        return words(capture_output({"xdotool", "search", "--onlyvisible", "--pid",
                                     std::to_string(program.process->pid())}));
    }

    std::string controllers_file() const { return read_file((program.folder.path() / "controllers.txt").string()); }

    TestDisplay display{TestDisplay::WindowManager::icewm};
    ProgramUnderTest program;
};

TEST_F(Approval, AnUnknownControllerIsServedRightAfterAllowAndNotBeforeAndIsRememberedAfterARestart)
{
    Controller controller("127.0.0.2");
    const int before = pointer_x();
    controller.send_motion(4);
    const std::string prompt = prompt_about("127.0.0.2");
    EXPECT_FALSE(controller.replied(1000ms)) << "served before the user decided";
    EXPECT_EQ(pointer_x(), before);

    xdotool({"windowactivate", "--sync", prompt});
    const auto allowed_at = std::chrono::steady_clock::now();
    xdotool({"key", "alt+a"});
    ASSERT_TRUE(controller.replied(PATIENCE)) << "the waiting request was not served after Allow";
    const auto waited = std::chrono::steady_clock::now() - allowed_at;
    std::printf("from Allow to the waiting request's reply: %.1f ms\n",
                std::chrono::duration<double, std::milli>(waited).count());
    EXPECT_TRUE(eventually([&] { return pointer_x() == before + 9; }, 2000ms)) << pointer_x();
    EXPECT_TRUE(eventually([] { return windows_named("New controller").empty(); }, PATIENCE)) << "the prompt stayed";
    EXPECT_TRUE(eventually([&] { return controllers_file() == "127.0.0.1 allow\n127.0.0.2 allow\n"; }, PATIENCE))
        << controllers_file();

    restart();
    Controller again("127.0.0.2");
    EXPECT_TRUE(again.moves_pointer());
    EXPECT_FALSE(logged("Asking the user about the controller at 127.0.0.2"));
}

TEST_F(Approval, ARefusedControllerIsNotServedWhileAnAllowedOneIs)
{
    Controller refused("127.0.0.3");
    refused.send_motion(4);
    press(prompt_about("127.0.0.3"), "alt+r");
    ASSERT_TRUE(eventually([&] { return controllers_file() == "127.0.0.1 allow\n127.0.0.3 refuse\n"; }, PATIENCE))
        << controllers_file();
    Controller own("127.0.0.1");
    EXPECT_TRUE(own.moves_pointer());
    const int before = pointer_x();
    EXPECT_FALSE(refused.replied(2000ms));
    EXPECT_EQ(pointer_x(), before);

    // Refused once, asked about no more: a fresh connection is turned away at once.
    Controller refused_again("127.0.0.3");
    refused_again.send_motion(4);
    EXPECT_FALSE(refused_again.replied(2000ms));
    EXPECT_TRUE(windows_named("New controller").empty());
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
    ASSERT_TRUE(eventually([&] { return controllers_file() == "127.0.0.1 allow\n"; }, PATIENCE)) << controllers_file();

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
    ASSERT_TRUE(eventually([&] { return controllers_file() == "* allow\n127.0.0.1 allow\n"; }, PATIENCE))
        << controllers_file();
    Controller newcomer("127.0.0.4");
    EXPECT_TRUE(newcomer.moves_pointer());

    press(window, "alt+a");
    ASSERT_TRUE(eventually([&] { return controllers_file() == "127.0.0.1 allow\n"; }, PATIENCE)) << controllers_file();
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
    EXPECT_TRUE(eventually([&] { return controllers_file() == "127.0.0.1 allow\n"; }, PATIENCE)) << controllers_file();
}

}  // namespace
