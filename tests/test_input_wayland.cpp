// Input on a GNOME Wayland desktop of the test's own: a headless compositor, its
// session bus and the desktop portal's services. Every effect is read back from a real
// Wayland client, a full-screen GTK window that records the input it receives.
#include <gtest/gtest.h>

#include "Input.h"
#include "platform/linux/RemoteDesktopPortal.h"

#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaylandDesktop.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <future>
#include <memory>

namespace {

// The user's time to answer the consent dialog: in these tests, the keys of the test.
constexpr auto CONSENT_LIMIT = 30000ms;
// An answer to the consent dialog: keys pressed once, then a key pressed again every
// little while until the portal has answered, since the dialog takes a moment to act
// on a key (its "Share" button waits for the switch to have turned on).
struct ConsentAnswer {
    std::vector<std::vector<unsigned>> once;
    std::vector<unsigned> until_answered;
};
// The "Allow remote interaction" switch has the focus when the dialog opens: turn it
// on, then Share by its mnemonic.
const ConsentAnswer ALLOW{{{KEY_SPACE}}, {KEY_LEFTALT, KEY_S}};
const ConsentAnswer REFUSE{{}, {KEY_ESC}};

class WaylandInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorder_.wait_for_line("mapped", 20000ms)) << testing::PrintToString(recorder_.err_lines());
        ASSERT_TRUE(recorder_.wait_for_line("focus in", 20000ms)) << testing::PrintToString(recorder_.out_lines());
    }

    // Starts a portal session and answers its consent dialog once the dialog has taken
    // the keyboard focus from the recorder.
    std::unique_ptr<RemoteDesktopPortal> start_portal_session(const ConsentAnswer& answer)
    {
        auto starting = std::async(std::launch::async, [] { return std::make_unique<RemoteDesktopPortal>(CONSENT_LIMIT); });
        if (recorder_.wait_for_line("focus out", 20000ms)) {
            for (const std::vector<unsigned>& chord : answer.once)
                keyboard_.chord(chord);
            while (starting.wait_for(200ms) != std::future_status::ready)
                keyboard_.chord(answer.until_answered);
        }
        return starting.get();
    }

    // The seat gains its pointer with the first portal session, and a client hears
    // of it only after a while: until then the pointer's motion reaches no client.
    // Nudges the pointer until the recorder sees it move.
    void wait_until_recorder_has_pointer(RemoteDesktopPortal& portal)
    {
        ASSERT_TRUE(eventually([&] {
            portal.pointer_motion(1, 1);
            portal.pointer_motion(-1, -1);
            const std::vector<std::string> lines = recorder_.out_lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("motion ", 0) == 0; });
        }, 10000ms)) << testing::PrintToString(recorder_.out_lines());
    }

    WaylandDesktop desktop_;
    CompositorKeyboard keyboard_{desktop_};
    Subprocess recorder_{{WAYLAND_RECORDER}, {{"GDK_BACKEND", "wayland"}}};
};

TEST_F(WaylandInputTest, RecorderWindowIsShownWithTheKeyboardFocus)
{
    // SetUp has seen both; this case names a failure of the desktop itself.
}

TEST_F(WaylandInputTest, PortalSessionMovesThePointerExactly)
{
    const std::unique_ptr<RemoteDesktopPortal> portal = start_portal_session(ALLOW);
    wait_until_recorder_has_pointer(*portal);
    // The compositor stops the pointer at the screen's edge: this puts it at (0, 0).
    portal->pointer_motion(-5000, -5000);
    portal->pointer_motion(37, 45);
    EXPECT_TRUE(recorder_.wait_for_line("motion 37 45", 10000ms)) << testing::PrintToString(recorder_.out_lines());
}

TEST_F(WaylandInputTest, RefusedConsentIsAnErrorThatSaysSo)
{
    try {
        start_portal_session(REFUSE);
        ADD_FAILURE() << "the session started without consent";
    } catch (const InputError& error) {
        EXPECT_NE(std::string(error.what()).find("did not allow remote control"), std::string::npos) << error.what();
    }
}

// A session bus on which nothing provides the desktop portal, as in a desktop
// without one: the bus looks for the services it can start in an empty folder. It is
// this process's session bus while it lives.
class BusWithoutPortal {
public:
    BusWithoutPortal()
    {
        if (!eventually([&] { return !daemon_.out_lines().empty(); }, 20000ms))
            throw std::runtime_error("the session bus did not start");
        setenv("DBUS_SESSION_BUS_ADDRESS", daemon_.out_lines().front().c_str(), 1);
    }

private:
    TempWorkingDir folder_;
    Subprocess daemon_{{"dbus-daemon", "--session", "--nofork", "--print-address=1",
                        "--address=unix:path=" + (folder_.path() / "bus").string()},
                       {{"XDG_DATA_DIRS", folder_.path().string()}, {"XDG_DATA_HOME", folder_.path().string()}}};
};

TEST(WaylandPortalMissing, IsAnErrorThatNamesThePortal)
{
    const BusWithoutPortal bus;
    try {
        RemoteDesktopPortal portal(CONSENT_LIMIT);
        ADD_FAILURE() << "a session started without a portal";
    } catch (const InputError& error) {
        EXPECT_NE(std::string(error.what()).find("org.freedesktop.portal.Desktop"), std::string::npos) << error.what();
    }
}

}  // namespace
