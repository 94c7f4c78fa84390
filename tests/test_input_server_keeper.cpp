// The main process's rules for an input server that ended: how long to wait before the
// next start, and what the user is told.
#include "Client.h"
#include "InputServerKeeper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(RestartBackOff, DoublesUpToTheLongestWaitAndStartsAfreshAfterALongRun)
{
    RestartBackOff back_off;
    std::vector<long> waits;
    for (int end = 0; end < 7; ++end)
        waits.push_back(static_cast<long>(back_off.next_wait(100ms).count()));
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    EXPECT_EQ(back_off.next_wait(RestartBackOff::SETTLED), RestartBackOff::FIRST_WAIT);
    EXPECT_EQ(back_off.next_wait(1s), 2000ms);
}

struct VerdictCase {
    const char* name;
    ProcessEnd end;
    std::optional<std::string> cannot_run;
    std::string tooltip;
};

void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

class Verdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, SaysWhyRemoteControlStopped)
{
    const InputServerVerdict verdict = judge_input_server_end(GetParam().end);
    EXPECT_EQ(verdict.cannot_run, GetParam().cannot_run);
    EXPECT_EQ(verdict.stopped_tooltip.ToStdString(), GetParam().tooltip);
}

INSTANTIATE_TEST_SUITE_P(
    InputServerEnd, Verdict,
    testing::Values(
        // How a signal is told is the platform's (Windows has none).
        VerdictCase{"Killed", {42, true, 9}, std::nullopt,
                    "Vantaloo: remote control stopped (input server " + ProcessEnd{42, true, 9}.describe() +
                        "); restarting"},
        VerdictCase{"Failed", {42, false, 1}, std::nullopt,
                    "Vantaloo: remote control stopped (input server exited with status 1); restarting"},
        VerdictCase{"MousePortTaken", {42, false, EXIT_MOUSE_PORT_TAKEN},
                    "Vantaloo cannot run: TCP port 9999 (the mouse channel) is in use by another program.",
                    "Vantaloo: remote control stopped (input server exited with status 4); cannot run"},
        VerdictCase{"KeyboardPortTaken", {42, false, EXIT_KEYBOARD_PORT_TAKEN},
                    "Vantaloo cannot run: TCP port 9997 (the keyboard channel) is in use by another program.",
                    "Vantaloo: remote control stopped (input server exited with status 3); cannot run"},
        // Channels that admit nobody are no use: the user is told, and a new one is tried.
        VerdictCase{"GatekeeperFailed", {42, false, EXIT_GATEKEEPER_FAILED}, std::nullopt,
                    "Vantaloo: remote control stopped (the gatekeeper that admits controllers could not "
                    "start); restarting"},
        // A signal whose number happens to be a port status is a signal all the same.
        VerdictCase{"KilledBySignal3", {42, true, EXIT_KEYBOARD_PORT_TAKEN}, std::nullopt,
                    "Vantaloo: remote control stopped (input server " +
                        ProcessEnd{42, true, EXIT_KEYBOARD_PORT_TAKEN}.describe() + "); restarting"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
