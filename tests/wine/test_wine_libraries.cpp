#include "support/Subprocess.h"
#include "support/WinePrefix.h"

#include <gtest/gtest.h>

// The libraries of the Windows build on their own, before any test of the program:
// a PNG picture through wxWidgets and back, one ZeroMQ request and reply.
TEST(WindowsLibraries, WorkUnderWine)
{
    WinePrefix prefix;
    const Finished check = run_to_end(
        WinePrefix::command(std::string(VANTALOO_WINDOWS_BUILD_DIR) + "/windows_dependencies_check.exe"), 120000ms);
    EXPECT_EQ(check.status, 0) << ::testing::PrintToString(check.out) << ::testing::PrintToString(check.err);
}
