#pragma once

#include "support/Controller.h"
#include "support/Xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// The main paths of approving controllers, written once for the program of every
// platform: each platform's fixture says how its program starts and restarts, what it
// logged and what its controllers file holds. The user answers the real prompt with
// keys sent by xdotool; what was served is read back from the X pointer and the
// controllers file.
class ApprovalCases : public testing::Test {
protected:
    explicit ApprovalCases(std::string line_end) : line_end_(std::move(line_end)) {}

    void SetUp() override { start(); }

    // Starts the program, with the pointer where motions have room on every side.
    void start()
    {
        ASSERT_TRUE(start_program());
        xdotool({"mousemove", "400", "400"});
    }

    // Starts the program and waits until both channels are bound.
    virtual testing::AssertionResult start_program() = 0;
    // Ends the program as a log-out does and starts it again in the same folder.
    virtual void restart() = 0;
    // How many lines of the program's output are exactly `line`.
    virtual size_t times_logged(const std::string& line) const = 0;
    virtual std::string controllers_file() const = 0;

    // Gives `window` the keyboard focus, as the user does before pressing keys in it;
    // the pointer may end up on the window.
    virtual void focus(const std::string& window) { xdotool({"windowactivate", "--sync", window}); }

    static std::string asking_about(const std::string& address)
    {
        return "Asking the user about the controller at " + address;
    }

    // Waits for the prompt about `address` and gives its window.
    std::string prompt_about(const std::string& address)
    {
        EXPECT_TRUE(eventually([&] { return times_logged(asking_about(address)) > 0; }, PATIENCE))
            << "the program did not ask about " << address;
        const std::string window = window_named("New controller", PATIENCE);
        EXPECT_FALSE(window.empty()) << "no prompt on the screen";
        return window;
    }

    // Whether the controllers file comes to hold `lines`, each with the program's line end.
    testing::AssertionResult controllers_file_becomes(const std::vector<std::string>& lines) const
    {
        std::string expected;
        for (const std::string& line : lines)
            expected += line + line_end_;
        if (eventually([&] { return controllers_file() == expected; }, PATIENCE))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the controllers file holds "
                                           << testing::PrintToString(controllers_file());
    }

    // 127.0.0.2 waits unserved while the prompt is open, is served as soon as the user
    // allows it, and is still allowed when the program has restarted.
    void serve_an_unknown_controller_only_after_allow_and_after_a_restart()
    {
        Controller controller("127.0.0.2");
        const int at_first = pointer_x();
        controller.send_motion(4);
        const std::string prompt = prompt_about("127.0.0.2");
        EXPECT_FALSE(controller.replied(1000ms)) << "served before the user decided";
        EXPECT_EQ(pointer_x(), at_first);

        focus(prompt);
        const int before = pointer_x();
        const auto allowed_at = std::chrono::steady_clock::now();
        xdotool({"key", "alt+a"});
        ASSERT_TRUE(controller.replied(PATIENCE)) << "the waiting request was not served after Allow";
        const auto waited = std::chrono::steady_clock::now() - allowed_at;
        std::printf("from Allow to the waiting request's reply: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(waited).count());
        // 4 × 3 × 0.75, with the sensitivity of a first start.
        EXPECT_TRUE(eventually([&] { return pointer_x() == before + 9; }, 2000ms)) << pointer_x();
        EXPECT_TRUE(eventually([] { return windows_named("New controller").empty(); }, PATIENCE))
            << "the prompt stayed";
        EXPECT_TRUE(controllers_file_becomes({"127.0.0.1 allow", "127.0.0.2 allow"}));

        ASSERT_NO_FATAL_FAILURE(restart());
        Controller again("127.0.0.2");
        EXPECT_TRUE(again.moves_pointer());
        EXPECT_EQ(times_logged(asking_about("127.0.0.2")), 0u);
    }

    // 127.0.0.3, refused in the prompt, is not served, nor asked about again, while
    // 127.0.0.1 is served.
    void refuse_a_controller_while_serving_an_allowed_one()
    {
        Controller refused("127.0.0.3");
        refused.send_motion(4);
        focus(prompt_about("127.0.0.3"));
        xdotool({"key", "alt+r"});
        ASSERT_TRUE(controllers_file_becomes({"127.0.0.1 allow", "127.0.0.3 refuse"}));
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

private:
    std::string line_end_;
};
