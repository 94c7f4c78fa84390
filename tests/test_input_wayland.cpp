// Input on a GNOME Wayland desktop of the test's own: a headless compositor, its
// session bus and the desktop portal's services. Every effect is read back from a real
// Wayland client, a full-screen GTK window that records the input it receives.
#include <gtest/gtest.h>

#include "Input.h"
#include "platform/linux/DBusCalls.h"
#include "platform/linux/RemoteDesktopPortal.h"

#include "support/CapturedOutput.h"
#include "support/FakeDesktopPortal.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaylandDesktop.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The user's time to answer the consent dialog: in these tests, the keys of the test.
constexpr auto CONSENT_LIMIT = 30000ms;
// What the recorder puts on the clipboard when it starts.
const std::string CLIPBOARD_BEFORE = "copied by the user";

const ConsentAnswer& ALLOW = ALLOW_REMOTE_CONTROL;
const ConsentAnswer& REFUSE = REFUSE_REMOTE_CONTROL;

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WaylandInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorder_.wait_for_line("mapped", 20000ms)) << testing::PrintToString(recorder_.err_lines());
        ASSERT_TRUE(recorder_.wait_for_line("focus in", 20000ms)) << testing::PrintToString(recorder_.out_lines());
    }

    // Answers the consent dialog once it has taken the keyboard focus from the
    // recorder, until `answered` holds.
    void answer_consent_dialog(const ConsentAnswer& answer, const std::function<bool()>& answered)
    {
        ASSERT_TRUE(recorder_.wait_for_line("focus out", 20000ms)) << "no consent dialog came up";
        ASSERT_TRUE(::answer_consent_dialog(keyboard_, answer, answered, CONSENT_LIMIT));
    }

    // Starts a portal session and answers its consent dialog.
    std::unique_ptr<RemoteDesktopPortal> start_portal_session(const ConsentAnswer& answer)
    {
        auto portal = std::make_unique<RemoteDesktopPortal>();
        auto starting = std::async(std::launch::async, [&] { portal->start(CONSENT_LIMIT); });
        answer_consent_dialog(answer, [&] { return starting.wait_for(0ms) == std::future_status::ready; });
        starting.get();
        return portal;
    }

    // The seat gains its pointer with the first remote-desktop session, and a client
    // hears of it only after a while: until then the pointer's motion reaches no
    // client. Nudges the pointer with `move` until the recorder sees it move.
    void wait_until_recorder_has_pointer(const std::function<void(int, int)>& move)
    {
        ASSERT_TRUE(eventually([&] {
            move(1, 1);
            move(-1, -1);
            const std::vector<std::string> lines = recorder_.out_lines();
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return starts_with(line, "motion "); });
        }, 10000ms)) << testing::PrintToString(recorder_.out_lines());
    }

    // The recorder's lines from the `from`th on.
    std::vector<std::string> recorded_since(size_t from) const
    {
        const std::vector<std::string> lines = recorder_.out_lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }

    WaylandDesktop desktop_;
    CompositorKeyboard keyboard_{desktop_};
    Subprocess recorder_{{WAYLAND_RECORDER, "--clipboard", CLIPBOARD_BEFORE}, {{"GDK_BACKEND", "wayland"}}};
};

TEST_F(WaylandInputTest, RecorderWindowIsShownWithTheKeyboardFocus)
{
    // SetUp has seen both; this case names a failure of the desktop itself.
}

// --- The portal's remote-desktop session -------------------------------------------

TEST_F(WaylandInputTest, PortalSessionMovesThePointerExactly)
{
    const std::unique_ptr<RemoteDesktopPortal> portal = start_portal_session(ALLOW);
    wait_until_recorder_has_pointer([&](int x, int y) { portal->pointer_motion(x, y); });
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
        EXPECT_TRUE(mentions(error.what(), "did not allow remote control")) << error.what();
    }
}

TEST(WaylandPortalMissing, IsAnErrorThatNamesThePortal)
{
    const BusWithoutPortal bus;
    RemoteDesktopPortal portal;
    try {
        portal.start(CONSENT_LIMIT);
        ADD_FAILURE() << "a session started without a portal";
    } catch (const InputError& error) {
        EXPECT_TRUE(mentions(error.what(), "org.freedesktop.portal.Desktop")) << error.what();
    }
}

// --- The input facility of a Wayland session ----------------------------------------

void tap(Input& input, const std::string& key)
{
    input.key_down(key);
    input.key_up(key);
}

// Whether the facility has left its wait for the user's consent: an operation works,
// or fails for another reason.
bool consent_settled(Input& input)
{
    try {
        input.move(0, 0);
        return true;
    } catch (const InputError& error) {
        return !mentions(error.what(), "until the user allows");
    }
}

class WaylandFacilityTest : public WaylandInputTest {
protected:
    WaylandFacilityTest() { set_action_pause(0); }

    // The facility of this session, once the user has answered the consent dialog.
    std::unique_ptr<Input> facility_answered(const ConsentAnswer& answer)
    {
        std::unique_ptr<Input> input = make_platform_input();
        answer_consent_dialog(answer, [&] { return consent_settled(*input); });
        return input;
    }

    // The facility, allowed, with the pointer at the screen's top left corner.
    std::unique_ptr<Input> facility_at_origin()
    {
        std::unique_ptr<Input> input = facility_answered(ALLOW);
        wait_until_recorder_has_pointer([&](int x, int y) { input->move(x, y); });
        input->move(-5000, -5000);
        EXPECT_TRUE(recorder_.wait_for_line("motion 0 0", 10000ms)) << testing::PrintToString(recorder_.out_lines());
        return input;
    }
};

TEST_F(WaylandFacilityTest, RefusedConsentTurnsRemoteControlOffWithItsReasonLogged)
{
    const CapturedOutput output;
    const std::unique_ptr<Input> input = facility_answered(REFUSE);
    try {
        input->key_down("a");
        ADD_FAILURE() << "a key went down without consent";
    } catch (const InputError& error) {
        EXPECT_TRUE(mentions(error.what(), "remote control is off: the user did not allow remote control"))
            << error.what();
    }
    const std::vector<std::string> lines = output.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return starts_with(line, "Remote control is off: "); }),
              1)
        << testing::PrintToString(lines);
}

// What the facility reports of remote control, in order, as the input server passes it
// on to the main process.
class ReportedStates {
public:
    explicit ReportedStates(Input& input)
    {
        input.watch_remote_control([this](const std::string& off_reason) {
            std::lock_guard<std::mutex> lock(mutex_);
            states_.push_back(off_reason);
        });
    }
    std::vector<std::string> states() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> states_;
};

struct ReportCase {
    const char* name;
    ConsentAnswer answer;
    std::string last_state;
};

class RemoteControlReports : public WaylandFacilityTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(RemoteControlReports, SayWaitingThenTheAnswer)
{
    const std::unique_ptr<Input> input = make_platform_input();
    const ReportedStates reported(*input);
    answer_consent_dialog(GetParam().answer, [&] { return reported.states().size() == 2; });
    const std::vector<std::string> states = reported.states();
    ASSERT_EQ(states.size(), 2u) << testing::PrintToString(states);
    EXPECT_EQ(states[0], "waiting for the user to allow it in the desktop's dialog");
    EXPECT_TRUE(starts_with(states[1], GetParam().last_state)) << states[1];
    EXPECT_EQ(states[1].empty(), GetParam().last_state.empty()) << states[1];
}

INSTANTIATE_TEST_SUITE_P(
    Consent, RemoteControlReports,
    ::testing::Values(ReportCase{"Allowed", ALLOW, ""},
                      ReportCase{"Refused", REFUSE, "the user did not allow remote control"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// No desktop here can be made to end a session by itself, as one does when its user
// stops sharing: a stand-in for the portal does.
TEST(WaylandSessionEnd, SessionEndedByTheDesktopTurnsRemoteControlOffAndSaysSo)
{
    FakeDesktopPortal portal_stand_in;
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    set_action_pause(0);
    const std::unique_ptr<Input> input = make_platform_input();
    const ReportedStates reported(*input);
    ASSERT_TRUE(eventually([&] { return reported.states().size() == 2; }, 10000ms)) << testing::PrintToString(reported.states());
    ASSERT_EQ(reported.states().back(), "");
    input->move(1, 1);

    portal_stand_in.end_session();
    ASSERT_TRUE(eventually([&] { return reported.states().size() == 3; }, 10000ms)) << testing::PrintToString(reported.states());
    EXPECT_EQ(reported.states().back(), "the desktop ended the remote-desktop session");
    EXPECT_EQ(input->connections_lost(), 1u);
    EXPECT_THROW(input->move(1, 1), InputError);
}

TEST_F(WaylandFacilityTest, NothingIsTypedAfterTheEnd)
{
    const std::unique_ptr<Input> input = facility_at_origin();
    input->release_all();
    EXPECT_THROW(input->key_down("a"), InputError);
    EXPECT_THROW(input->move(5, 5), InputError);
}

// The desktop's layout is the compositor's default, US English, which has no "é".
TEST_F(WaylandFacilityTest, CharacterTheLayoutLacksIsPastedAndTheClipboardGetsItsContentBack)
{
    const std::unique_ptr<Input> input = facility_at_origin();
    keyboard_.chord({KEY_LEFTCTRL, KEY_V});
    ASSERT_TRUE(recorder_.wait_for_line("paste " + CLIPBOARD_BEFORE, 10000ms)) << testing::PrintToString(recorder_.out_lines());

    for (const std::string character : {"é", "中", "😀"}) {
        tap(*input, character);
        ASSERT_TRUE(recorder_.wait_for_line("paste " + character, 10000ms)) << testing::PrintToString(recorder_.out_lines());
    }
    keyboard_.chord({KEY_LEFTCTRL, KEY_V});
    EXPECT_TRUE(recorder_.wait_for_line("paste " + CLIPBOARD_BEFORE, 10000ms, 2))
        << "the clipboard did not get its content back: " << testing::PrintToString(recorder_.out_lines());
}

// A program that does not paste with Ctrl+V gets the keys, and the clipboard keeps
// what it held; the keyboard goes on after a short wait for a paste that never comes.
TEST_F(WaylandFacilityTest, ProgramThatDoesNotPasteGetsTheKeysAndTheClipboardKeepsItsContent)
{
    const std::unique_ptr<Input> input = facility_at_origin();
    keyboard_.chord({KEY_F12});
    ASSERT_TRUE(recorder_.wait_for_line("pasting off", 10000ms)) << testing::PrintToString(recorder_.out_lines());
    ASSERT_TRUE(recorder_.wait_for_line("key release F12 -", 10000ms));
    const size_t before = recorder_.out_lines().size();

    auto typing = std::async(std::launch::async, [&] { tap(*input, "é"); });
    ASSERT_EQ(typing.wait_for(10000ms), std::future_status::ready) << "the paste never ended";
    typing.get();
    ASSERT_TRUE(recorder_.wait_for_line("key release Control_L -", 10000ms)) << testing::PrintToString(recorder_.out_lines());
    EXPECT_EQ(recorded_since(before), (std::vector<std::string>{"key press Control_L -", "key press v v",
                                                                "key release v v", "key release Control_L -"}));

    keyboard_.chord({KEY_F12});
    ASSERT_TRUE(recorder_.wait_for_line("pasting on", 10000ms));
    keyboard_.chord({KEY_LEFTCTRL, KEY_V});
    EXPECT_TRUE(recorder_.wait_for_line("paste " + CLIPBOARD_BEFORE, 10000ms))
        << "the clipboard did not keep its content: " << testing::PrintToString(recorder_.out_lines());
}

// A program that holds the clipboard and never gives its content: the compositor's
// own remote-desktop session of the test's, with its clipboard on.
class SilentClipboardOwner {
public:
    SilentClipboardOwner() : bus_(connect_to_session_bus())
    {
        const GVariantPtr created = call_method(bus_.get(), REMOTE_DESKTOP, "CreateSession", nullptr);
        const gchar* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        const DBusObject session{"org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session"};
        call_method(bus_.get(), session, "EnableClipboard", g_variant_new("(a{sv})", nullptr));
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const char* types[] = {"text/plain;charset=utf-8"};
        g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_new_strv(types, 1));
        call_method(bus_.get(), session, "SetSelection", g_variant_new("(a{sv})", &options));
    }

private:
    static inline const DBusObject REMOTE_DESKTOP{"org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                                  "org.gnome.Mutter.RemoteDesktop"};
    GObjectPtr<GDBusConnection> bus_;
};

TEST_F(WaylandFacilityTest, CharacterIsNotPastedWhenTheClipboardsContentCannotBeKept)
{
    const std::unique_ptr<Input> input = facility_at_origin();
    const SilentClipboardOwner owner;
    const size_t before = recorder_.out_lines().size();
    try {
        input->key_down("é");
        ADD_FAILURE() << "a character was pasted over a clipboard whose content was lost";
    } catch (const InputError& error) {
        EXPECT_TRUE(mentions(error.what(), "did not give its content in time")) << error.what();
    }
    input->key_up("é");
    // A key that the layout has comes next, and alone.
    tap(*input, "q");
    ASSERT_TRUE(recorder_.wait_for_line("key release q q", 10000ms)) << testing::PrintToString(recorder_.out_lines());
    EXPECT_EQ(recorded_since(before), (std::vector<std::string>{"key press q q", "key release q q"}));
}

// One use of the facility and the recorder's lines that it must give, in order.
struct EffectCase {
    const char* label;
    std::function<void(Input&)> act;
    std::vector<std::string> recorded;
};
void PrintTo(const EffectCase& effect, std::ostream* out) { *out << effect.label; }

class FacilityEffect : public WaylandFacilityTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(FacilityEffect, ReachesTheClientAsRecorded)
{
    const std::unique_ptr<Input> input = facility_at_origin();
    const size_t before = recorder_.out_lines().size();
    GetParam().act(*input);
    const std::vector<std::string>& expected = GetParam().recorded;
    std::vector<std::string> seen;
    // The recorder's lines after the act, until all that are expected have come.
    eventually([&] {
        seen = recorded_since(before);
        return seen.size() >= expected.size();
    }, 10000ms);
    EXPECT_EQ(seen, expected);
}

// The screen is 1280 x 800 and the pointer starts at (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Wayland, FacilityEffect,
    ::testing::Values(
        EffectCase{"MoveExact", [](Input& input) { input.move(37, 45); }, {"motion 37 45"}},
        // A client takes the motions of one frame as one: the second move comes later.
        EffectCase{"MovesAddUp",
                   [](Input& input) {
                       input.move(300, 200);
                       std::this_thread::sleep_for(200ms);
                       input.move(-40, 15);
                   },
                   {"motion 300 200", "motion 260 215"}},
        EffectCase{"MoveStopsAtTheFarCorner", [](Input& input) { input.move(8'053'063'676, 8'053'063'676); },
                   {"motion 1279 799"}},
        EffectCase{"LeftClick", [](Input& input) { input.click(Button::left); },
                   {"button press 1", "button release 1"}},
        EffectCase{"RightClick", [](Input& input) { input.click(Button::right); },
                   {"button press 3", "button release 3"}},
        EffectCase{"Drag",
                   [](Input& input) {
                       input.press(Button::left);
                       input.move(10, 10);
                       input.release(Button::left);
                   },
                   {"button press 1", "motion 10 10", "button release 1"}},
        EffectCase{"WheelUp", [](Input& input) { input.scroll(1); }, {"scroll up"}},
        EffectCase{"WheelDownTwice", [](Input& input) { input.scroll(-2); }, {"scroll down", "scroll down"}},
        EffectCase{"WheelNowhere", [](Input& input) { input.scroll(0); input.move(1, 1); }, {"motion 1 1"}},
        EffectCase{"NamedKey", [](Input& input) { tap(input, "enter"); },
                   {"key press Return -", "key release Return -"}},
        EffectCase{"FunctionKey", [](Input& input) { tap(input, "f5"); }, {"key press F5 -", "key release F5 -"}},
        EffectCase{"MediaKey", [](Input& input) { tap(input, "volumeup"); },
                   {"key press AudioRaiseVolume -", "key release AudioRaiseVolume -"}},
        EffectCase{"Letter", [](Input& input) { tap(input, "q"); }, {"key press q q", "key release q q"}},
        // The compositor presses Shift itself for a character on the shifted level.
        EffectCase{"ShiftedCharacter", [](Input& input) { tap(input, "%"); },
                   {"key press Shift_L -", "key press percent %", "key release percent %",
                    "key release Shift_L -"}},
        EffectCase{"HeldModifierWithALetter",
                   [](Input& input) {
                       input.key_down("ctrl");
                       tap(input, "c");
                       input.key_up("ctrl");
                   },
                   {"key press Control_L -", "key press c c", "key release c c", "key release Control_L -"}},
        EffectCase{"EndReleasesWhatIsHeld",
                   [](Input& input) {
                       input.press(Button::left);
                       input.key_down("shift");
                       input.release_all();
                   },
                   {"button press 1", "key press Shift_L -", "key release Shift_L -", "button release 1"}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Which facility a session gets ---------------------------------------------------

struct SessionCase {
    const char* label;
    const char* session_type;
    const char* wayland_display;
    const char* log_line;
};
void PrintTo(const SessionCase& session, std::ostream* out) { *out << session.label; }

const char* const PORTAL_LINE =
    "Input goes to the Wayland desktop through the desktop portal's remote-desktop session.";
const char* const XTEST_LINE = "Input goes to the X display through the XTEST extension.";

class FacilityChoice : public ::testing::TestWithParam<SessionCase> {};

TEST_P(FacilityChoice, FollowsTheSessionAndIsLogged)
{
    const SessionCase& session = GetParam();
    const auto set_or_unset = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    set_or_unset("XDG_SESSION_TYPE", session.session_type);
    set_or_unset("WAYLAND_DISPLAY", session.wayland_display);
    // No bus answers: a portal facility turns off at once, without asking anyone.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    unsetenv("DISPLAY");
    const CapturedOutput output;
    make_platform_input();
    EXPECT_EQ(output.lines().front(), session.log_line);
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, FacilityChoice,
    ::testing::Values(SessionCase{"WaylandSession", "wayland", "wayland-0", PORTAL_LINE},
                      SessionCase{"X11Session", "x11", nullptr, XTEST_LINE},
                      // Xwayland's display in a Wayland session reaches X programs only.
                      SessionCase{"X11TypeWinsOverACompositorName", "x11", "wayland-0", XTEST_LINE},
                      SessionCase{"UnknownTypeWithACompositor", nullptr, "wayland-0", PORTAL_LINE},
                      SessionCase{"UnknownTypeWithoutACompositor", nullptr, nullptr, XTEST_LINE},
                      SessionCase{"TtySessionWithACompositor", "tty", "wayland-0", XTEST_LINE}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
