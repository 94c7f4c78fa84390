// Requests answered per second while 32 controllers load both channels of the program
// with valid and malformed requests, against the same load on a bare server that only
// answers, measured in the same run.
#include "support/LoadMix.h"
#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <cstdio>

namespace {

constexpr int REQUESTS = 200;

// Runs the whole load once and gives the answered requests per second.
double answered_per_second()
{
    const auto start = std::chrono::steady_clock::now();
    const int answered = load_both_channels(REQUESTS);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return answered / seconds;
}

}  // namespace

int main()
{
    TestDisplay display;
    double program_rate;
    {
        ProgramUnderTest program;
        if (!program.start()) {
            std::printf("the program did not start\n");
            return 1;
        }
        program_rate = answered_per_second();
    }
    Subprocess bare({VANTALOO_BARE_SERVER});
    if (!bare.wait_for_line("create socket", 20000ms, 2)) {
        std::printf("the bare server did not start\n");
        return 1;
    }
    const double bare_rate = answered_per_second();
    std::printf("load of %d controllers on both channels, %d requests each: %.0f requests/s answered, "
                "bare answering server %.0f requests/s, ratio %.3f\n",
                LOAD_CONTROLLERS, REQUESTS, program_rate, bare_rate, program_rate / bare_rate);
}
