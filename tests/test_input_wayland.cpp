// Input on a GNOME Wayland desktop of the test's own: a headless compositor, its
// session bus and the desktop portal's services. Every effect is read back from a real
// Wayland client, a full-screen GTK window that records the input it receives.
#include <gtest/gtest.h>

#include "support/Subprocess.h"
#include "support/WaylandDesktop.h"

#include <memory>

namespace {

class WaylandInputTest : public ::testing::Test {
protected:
    WaylandDesktop desktop_;
    CompositorKeyboard keyboard_{desktop_};
    Subprocess recorder_{{WAYLAND_RECORDER}, {{"GDK_BACKEND", "wayland"}}};
};

TEST_F(WaylandInputTest, RecorderWindowIsShownWithTheKeyboardFocus)
{
    EXPECT_TRUE(recorder_.wait_for_line("mapped", 20000ms)) << testing::PrintToString(recorder_.err_lines());
    EXPECT_TRUE(recorder_.wait_for_line("focus in", 20000ms)) << testing::PrintToString(recorder_.out_lines());
}

}  // namespace
