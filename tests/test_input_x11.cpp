// The X11 input facility against a real X server: every effect is read back from the
// server (pointer position, keyboard state and mapping) or from the events that a
// window of the test, or a real GTK text field, receives.
// GoogleTest before Xlib, whose macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "Client.h"
#include "Input.h"
#include "Text.h"
#include "platform/linux/DisplayX11.h"

#include "support/Loopback.h"
#include "support/EventWindow.h"
#include "support/Subprocess.h"
#include "support/TestDisplay.h"
#include "support/XServerState.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace {

// Where the pointer is once the server has put it at `expected`, or at the deadline.
// The facility sends a move without waiting for the server, which may answer this
// test's own connection first.
Point pointer_position_reaching(Display* display, Point expected)
{
    eventually([&] { return pointer_position(display) == expected; });
    return pointer_position(display);
}

std::vector<std::string> utf8_characters(const std::string& text)
{
    const std::vector<char32_t> decoded = code_points(text).value();
    std::vector<std::string> characters;
    for (const char32_t character : decoded)
        characters.push_back(utf8_of(character));
    return characters;
}

void type_text(Input& input, const std::string& text)
{
    for (const std::string& character : utf8_characters(text)) {
        input.key_down(character);
        input.key_up(character);
    }
}

class InputX11Test : public ::testing::Test {
protected:
    InputX11Test() { set_action_pause(0); }

    TestDisplay display_;
    Connection x_ = connect();
    std::unique_ptr<Input> input_ = make_platform_input();
};

// --- Pointer moves -------------------------------------------------------------

struct MoveCase {
    const char* label;
    Point start;
    std::int64_t x;
    std::int64_t y;
    Point end;
};
void PrintTo(const MoveCase& test_case, std::ostream* out) { *out << test_case.label; }

class PointerMove : public InputX11Test, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PointerMove, EndsWhereTheServerPutsThePointer)
{
    const MoveCase& move = GetParam();
    warp_pointer(x_.get(), move.start);
    input_->move(move.x, move.y);
    EXPECT_EQ(pointer_position_reaching(x_.get(), move.end), move.end);
}

constexpr std::int64_t huge = 8'053'063'676;
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();

// The screen is 1280 x 1024.
INSTANTIATE_TEST_SUITE_P(
    InputX11, PointerMove,
    ::testing::Values(MoveCase{"Right", {100, 100}, 37, 0, {137, 100}},
                      MoveCase{"Left", {100, 100}, -37, 0, {63, 100}},
                      MoveCase{"Down", {100, 100}, 0, 45, {100, 145}},
                      MoveCase{"Up", {100, 100}, 0, -45, {100, 55}},
                      MoveCase{"Diagonal", {640, 512}, -300, 200, {340, 712}},
                      MoveCase{"Nowhere", {5, 5}, 0, 0, {5, 5}},
                      MoveCase{"OntoTheFarCorner", {0, 0}, 1279, 1023, {1279, 1023}},
                      MoveCase{"PastTheRightEdge", {1200, 100}, 500, 0, {1279, 100}},
                      MoveCase{"PastTheLeftEdge", {50, 100}, -500, 0, {0, 100}},
                      MoveCase{"PastTheBottomEdge", {100, 1000}, 0, 100, {100, 1023}},
                      MoveCase{"PastTheTopEdge", {100, 10}, 0, -11, {100, 0}},
                      MoveCase{"HugeRightAndDown", {100, 100}, huge, huge, {1279, 1023}},
                      MoveCase{"HugeLeftAndUp", {100, 100}, -huge, -huge, {0, 0}},
                      MoveCase{"Int64Limits", {640, 512}, most, least, {1279, 0}}),
    [](const auto& info) { return std::string(info.param.label); });

// A screen resized while the facility is connected: moves stop at its new edges.
struct ResizeCase {
    const char* label;
    // Given to xrandr one after the other, before and after the facility connects.
    std::vector<std::string> sizes_before;
    std::vector<std::string> sizes_after;
    Point far_corner;
};
void PrintTo(const ResizeCase& test_case, std::ostream* out) { *out << test_case.label; }

void resize_screen(const std::vector<std::string>& sizes)
{
    for (const std::string& size : sizes) {
        const Finished resized = run_to_end({"xrandr", "--output", "screen", "--off", "--fb", size});
        ASSERT_EQ(resized.status, 0) << testing::PrintToString(resized.err);
    }
}

class ResizedScreen : public InputX11Test, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizedScreen, MovesStopAtTheNewEdges)
{
    resize_screen(GetParam().sizes_before);
    input_->move(0, 0);
    resize_screen(GetParam().sizes_after);
    warp_pointer(x_.get(), {100, 100});
    input_->move(huge, huge);
    EXPECT_EQ(pointer_position_reaching(x_.get(), GetParam().far_corner), GetParam().far_corner);
    input_->move(-50, -50);
    const Point back{GetParam().far_corner.x - 50, GetParam().far_corner.y - 50};
    EXPECT_EQ(pointer_position_reaching(x_.get(), back), back);
}

// Xvfb lets a screen shrink and grow back up to the size that it started with.
INSTANTIATE_TEST_SUITE_P(
    InputX11, ResizedScreen,
    ::testing::Values(ResizeCase{"Shrunk", {}, {"800x600"}, {799, 599}},
                      ResizeCase{"Grown", {"800x600"}, {"1280x1024"}, {1279, 1023}},
                      ResizeCase{"ShrunkTwice", {}, {"1024x768", "800x600"}, {799, 599}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Buttons and the wheel -----------------------------------------------------

struct PointerCase {
    const char* label;
    std::function<void(Input&)> act;
    std::vector<std::string> events;
};
void PrintTo(const PointerCase& test_case, std::ostream* out) { *out << test_case.label; }

std::vector<std::string> wheel_clicks(int button, int count)
{
    std::vector<std::string> events;
    for (int click = 0; click < count; ++click) {
        events.push_back("press " + std::to_string(button) + " at 100,100");
        events.push_back("release " + std::to_string(button) + " at 100,100");
    }
    return events;
}

class PointerButtons : public InputX11Test, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PointerButtons, ReachAWindowAsTheseEvents)
{
    EventWindow window(x_.get());
    warp_pointer(x_.get(), {100, 100});
    GetParam().act(*input_);
    EXPECT_EQ(window.pointer_events(), GetParam().events);
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    InputX11, PointerButtons,
    ::testing::Values(
        PointerCase{"LeftClick", [](Input& input) { input.click(Button::left); },
                    {"press 1 at 100,100", "release 1 at 100,100"}},
        PointerCase{"RightClick", [](Input& input) { input.click(Button::right); },
                    {"press 3 at 100,100", "release 3 at 100,100"}},
        PointerCase{"DoubleClick",
                    [](Input& input) {
                        input.click(Button::left);
                        input.click(Button::left);
                    },
                    {"press 1 at 100,100", "release 1 at 100,100", "press 1 at 100,100", "release 1 at 100,100"}},
        PointerCase{"PressMoveRelease",
                    [](Input& input) {
                        input.press(Button::left);
                        input.move(10, 5);
                        input.release(Button::left);
                    },
                    {"press 1 at 100,100", "drag to 110,105", "release 1 at 110,105"}},
        PointerCase{"WheelUp", [](Input& input) { input.scroll(3); }, wheel_clicks(4, 3)},
        PointerCase{"WheelDown", [](Input& input) { input.scroll(-2); }, wheel_clicks(5, 2)},
        PointerCase{"WheelStill", [](Input& input) { input.scroll(0); }, {}},
        PointerCase{"HugeWheelTurnStopsAtAThousandNotches", [](Input& input) { input.scroll(-huge); },
                    wheel_clicks(5, 1000)}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Keys ----------------------------------------------------------------------

struct KeyCase {
    const char* label;
    std::string name;
    KeySym keysym;     // what the window's client reads for the press
    std::string text;  // and the text it types
    bool shifted;      // whether Shift is down with it
    KeySym remove_from_layout = NoSymbol;
};
void PrintTo(const KeyCase& test_case, std::ostream* out) { *out << test_case.label; }

class KeyDownAndUp : public InputX11Test, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyDownAndUp, TypesTheKeyAndLeavesNoKeyDownNorSpareCodeMapped)
{
    const KeyCase& key = GetParam();
    EventWindow window(x_.get());
    // One key first, so that the facility has read the layout before it changes.
    type_text(*input_, "q");
    if (key.remove_from_layout != NoSymbol) {
        KeySym nothing = NoSymbol;
        XChangeKeyboardMapping(x_.get(), XKeysymToKeycode(x_.get(), key.remove_from_layout), 1, &nothing, 1);
        XSync(x_.get(), False);
    }
    const std::set<int> spare_codes = codes_without_keysyms(x_.get());
    const size_t events_before = window.key_events().size();

    // The presses of the modifiers it needs, if any, then that of the key itself.
    input_->key_down(key.name);
    std::vector<EventWindow::KeyEvent> events = window.key_events();
    ASSERT_GT(events.size(), events_before);
    const EventWindow::KeyEvent press = events.back();
    for (size_t index = events_before; index < events.size(); ++index)
        EXPECT_TRUE(events[index].press);
    EXPECT_EQ(press.keysym, key.keysym);
    EXPECT_EQ(press.text, key.text);
    EXPECT_EQ((press.state & ShiftMask) != 0, key.shifted);
    EXPECT_EQ(keys_down(x_.get()).count(press.code), 1u);

    input_->key_up(key.name);
    const std::vector<EventWindow::KeyEvent> all_events = window.key_events();
    const std::vector<EventWindow::KeyEvent> releases(all_events.begin() + events.size(), all_events.end());
    ASSERT_EQ(releases.size(), events.size() - events_before);
    EXPECT_EQ(releases.front().code, press.code);
    for (const EventWindow::KeyEvent& release : releases)
        EXPECT_FALSE(release.press);
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
    EXPECT_EQ(codes_without_keysyms(x_.get()), spare_codes);
}

INSTANTIATE_TEST_SUITE_P(
    InputX11, KeyDownAndUp,
    ::testing::Values(KeyCase{"Letter", "a", XK_a, "a", false},
                      KeyCase{"UpperCaseLetter", "A", XK_A, "A", true},
                      KeyCase{"ShiftedSymbol", "%", XK_percent, "%", true},
                      KeyCase{"Space", " ", XK_space, " ", false},
                      KeyCase{"EuroSignTheLayoutLacks", "€", 0x10020ac, "€", false},
                      KeyCase{"CjkCharacterTheLayoutLacks", "中", 0x1004e2d, "中", false},
                      KeyCase{"SharpSTheLayoutLacks", "ß", XK_ssharp, "ß", false},
                      KeyCase{"NamedKey", "enter", XK_Return, "\r", false},
                      KeyCase{"NamedModifier", "shift", XK_Shift_L, "", false},
                      KeyCase{"KeypadDigit", "num7", XK_KP_7, "7", false},
                      KeyCase{"FunctionKey", "f12", XK_F12, "", false},
                      KeyCase{"MediaKey", "volumemute", XF86XK_AudioMute, "", false},
                      KeyCase{"NamedKeyTheLayoutLacks", "select", XK_Select, "", false},
                      KeyCase{"MediaKeyRemovedFromTheLayout", "volumeup", XF86XK_AudioRaiseVolume, "", false,
                              XF86XK_AudioRaiseVolume}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InputX11Test, HeldModifierStaysDownForTheKeysThatNeedItToo)
{
    EventWindow window(x_.get());
    input_->key_down("shift");
    type_text(*input_, "A%");
    input_->click(Button::left);
    const int shift_code = XKeysymToKeycode(x_.get(), XK_Shift_L);
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{shift_code});
    EXPECT_EQ(window.button_press_states(), std::vector<unsigned>{ShiftMask});
    input_->key_up("shift");
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
}

bool layout_has(Display* display, KeySym keysym)
{
    int first = 0, last = 0, per_code = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* keysyms = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
    const bool found = std::count(keysyms, keysyms + (last - first + 1) * per_code, keysym) > 0;
    XFree(keysyms);
    return found;
}

TEST_F(InputX11Test, LayoutLoadedLaterTypesItsCharactersOnItsOwnKeys)
{
    EventWindow window(x_.get());
    type_text(*input_, "q");  // the facility has read the US layout
    capture_output({"setxkbmap", "-layout", "de"});
    ASSERT_TRUE(eventually([&] { return layout_has(x_.get(), XK_ssharp); }));
    const std::set<int> spare_codes = codes_without_keysyms(x_.get());

    struct Typed {
        std::string character;
        unsigned modifiers;
    };
    // On the German layout "€" and "@" are on the third level (AltGr, Mod5).
    for (const Typed& typed : {Typed{"ß", 0}, Typed{"Ä", ShiftMask}, Typed{"€", Mod5Mask}, Typed{"@", Mod5Mask}}) {
        SCOPED_TRACE(typed.character);
        input_->key_down(typed.character);
        const EventWindow::KeyEvent press = window.key_events().back();
        EXPECT_EQ(press.text, typed.character);
        EXPECT_EQ(press.state & (ShiftMask | Mod5Mask), typed.modifiers);
        EXPECT_EQ(spare_codes.count(press.code), 0u) << "typed on a spare code";
        input_->key_up(typed.character);
        EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
    }
}

TEST_F(InputX11Test, RunningOutOfSpareCodesIsAnErrorAndEveryCodeComesBack)
{
    const std::set<int> spare_codes = codes_without_keysyms(x_.get());
    ASSERT_FALSE(spare_codes.empty());
    std::vector<std::string> held;
    std::string failure;
    // Distinct CJK characters, none of which the layout types, until none fits.
    for (char32_t character = 0x4e00; failure.empty() && held.size() <= spare_codes.size(); ++character) {
        const std::string name = {static_cast<char>(0xe0 | (character >> 12)),
                                  static_cast<char>(0x80 | ((character >> 6) & 0x3f)),
                                  static_cast<char>(0x80 | (character & 0x3f))};
        try {
            input_->key_down(name);
            held.push_back(name);
        } catch (const InputError& error) {
            failure = error.what();
        }
    }
    EXPECT_EQ(held.size(), spare_codes.size());
    EXPECT_NE(failure.find("no spare key code is left"), std::string::npos) << failure;
    for (const std::string& name : held)
        input_->key_up(name);
    EXPECT_EQ(codes_without_keysyms(x_.get()), spare_codes);
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
}

struct BadKeyName {
    const char* label;
    std::string name;
    std::string error;
};
void PrintTo(const BadKeyName& test_case, std::ostream* out) { *out << test_case.label; }

class BadKeyNames : public InputX11Test, public ::testing::WithParamInterface<BadKeyName> {};

TEST_P(BadKeyNames, AreErrorsThatPressNothing)
{
    const BadKeyName& bad = GetParam();
    for (const auto& operation : {&Input::key_down, &Input::key_up}) {
        try {
            ((*input_).*operation)(bad.name);
            ADD_FAILURE() << "no error for " << bad.label;
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.error), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
    // The facility goes on working.
    input_->key_down("a");
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{XKeysymToKeycode(x_.get(), XK_a)});
    input_->key_up("a");
}

INSTANTIATE_TEST_SUITE_P(InputX11, BadKeyNames,
                         ::testing::Values(BadKeyName{"Empty", "", "the key name is empty"},
                                           BadKeyName{"UnknownWord", "enterr", "unknown key name \"enterr\""},
                                           BadKeyName{"WordInCapitals", "Enter", "unknown key name \"Enter\""},
                                           BadKeyName{"TwoCharacters", "中文", "unknown key name \"中文\""},
                                           BadKeyName{"InvalidByte", "\xff", "is not valid UTF-8"},
                                           BadKeyName{"TruncatedCharacter", "\xe2\x82", "is not valid UTF-8"},
                                           BadKeyName{"OverlongEncoding", "\xc0\xaf", "is not valid UTF-8"},
                                           BadKeyName{"BeyondUnicode", "\xf4\x90\x80\x80", "is not valid UTF-8"},
                                           BadKeyName{"Surrogate", "\xed\xa0\x80", "is not valid UTF-8"},
                                           BadKeyName{"ControlCharacter", "\x01", "control character U+0001"},
                                           BadKeyName{"NewlineShownEscaped", "a\nb", "unknown key name \"a\\nb\""},
                                           BadKeyName{"InvalidBytesShownEscaped", "\x1b\xff", "the key name \"\\x1b\\xff\" is not valid"}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- Typing into a real GTK client --------------------------------------------

TEST(InputX11Typing, GtkTextFieldReceivesEveryCharacterOnce)
{
    set_action_pause(0);
    TestDisplay display(TestDisplay::WindowManager::icewm);
    Subprocess window({TEXT_FIELD_WINDOW});
    ASSERT_TRUE(window.wait_for_line("focused", 20000ms));
    std::unique_ptr<Input> input = make_platform_input();

    std::string text = "Hello, World!€中ß";
    // A few hundred characters: plain, shifted and ones the layout lacks, mixed so
    // that characters on spare codes follow bursts of plain keys.
    for (int round = 0; round < 8; ++round)
        text += " The quick brown fox (jumps) over 13 lazy dogs: 100% sure! ~€^ß中é";
    type_text(*input, text);

    const auto field_text = [&]() -> std::string {
        const std::vector<std::string> lines = window.out_lines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->rfind("text:", 0) == 0)
                return line->substr(5);
        }
        return "";
    };
    eventually([&] { return field_text() == text; }, 20000ms);
    EXPECT_EQ(field_text(), text);
    // Closed, and its output read to the end, while the test still owns the readers.
    window.kill_now(SIGTERM);
    window.wait_exit(5000ms);
    window.wait_streams_closed(5000ms);
}

// --- Two threads ---------------------------------------------------------------

TEST_F(InputX11Test, TwoThreadsDriveTheFacilityAtOnce)
{
    EventWindow window(x_.get());
    warp_pointer(x_.get(), {640, 512});
    const std::set<int> spare_codes = codes_without_keysyms(x_.get());
    constexpr int clicks = 1500;
    input_->key_down("shift");

    std::array<std::string, 2> failures;
    std::thread mouse([&] {
        try {
            for (int step = 0; step < clicks; ++step) {
                input_->move(step % 2 ? 3 : -3, step % 2 ? -2 : 2);
                input_->click(Button::left);
            }
        } catch (const InputError& error) {
            failures[0] = error.what();
        }
    });
    std::thread keyboard([&] {
        try {
            for (int step = 0; step < 1500; ++step)
                type_text(*input_, step % 100 == 0 ? "€" : step % 2 ? "b" : "%");
        } catch (const InputError& error) {
            failures[1] = error.what();
        }
    });
    mouse.join();
    keyboard.join();
    input_->key_up("shift");

    EXPECT_EQ(failures, (std::array<std::string, 2>{}));
    // The held Shift was down for every click of the other thread.
    EXPECT_EQ(window.button_press_states(), std::vector<unsigned>(clicks, ShiftMask));
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
    EXPECT_EQ(codes_without_keysyms(x_.get()), spare_codes);
    // The connection is intact.
    input_->move(7, 7);
    EXPECT_EQ(pointer_position_reaching(x_.get(), {647, 519}), (Point{647, 519}));
}

// --- No display, a lost display, a refused request -----------------------------

struct Operation {
    const char* label;
    std::function<void(Input&)> act;
};

const std::vector<Operation> every_operation = {
    {"move", [](Input& input) { input.move(1, 1); }},
    {"click", [](Input& input) { input.click(Button::left); }},
    {"press", [](Input& input) { input.press(Button::left); }},
    {"release", [](Input& input) { input.release(Button::left); }},
    {"scroll", [](Input& input) { input.scroll(0); }},
    {"key_down", [](Input& input) { input.key_down("a"); }},
    {"key_up", [](Input& input) { input.key_up("a"); }},
};

struct MissingDisplay {
    const char* label;
    std::optional<std::string> display;
    std::string error;
};
void PrintTo(const MissingDisplay& test_case, std::ostream* out) { *out << test_case.label; }

class WithoutDisplay : public ::testing::TestWithParam<MissingDisplay> {};

TEST_P(WithoutDisplay, EveryOperationReportsTheDisplay)
{
    set_action_pause(0);
    if (GetParam().display)
        setenv("DISPLAY", GetParam().display->c_str(), 1);
    else
        unsetenv("DISPLAY");
    std::unique_ptr<Input> input;
    ASSERT_NO_THROW(input = make_platform_input());
    for (int round = 0; round < 2; ++round) {
        for (const Operation& operation : every_operation) {
            try {
                operation.act(*input);
                ADD_FAILURE() << operation.label << " did not fail";
            } catch (const InputError& error) {
                EXPECT_EQ(error.what(), GetParam().error) << operation.label;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    InputX11, WithoutDisplay,
    ::testing::Values(MissingDisplay{"DisplayNotSet", std::nullopt, "could not open the X display: DISPLAY is not set"},
                      MissingDisplay{"NoServer", ":4242", "could not open the X display \":4242\""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InputX11Lost, ServerGoneIsAnErrorOnEveryCall)
{
    set_action_pause(0);
    auto display = std::make_unique<TestDisplay>();
    const std::string lost_name = display->name();
    std::unique_ptr<Input> input = make_platform_input();
    input->move(1, 1);
    display.reset();
    // The next Xvfb of a test running alongside may get the freed display number:
    // the facility's attempts to connect anew go to a display that nobody serves.
    setenv("DISPLAY", ":4242", 1);
    std::vector<std::string> errors;
    for (const Operation& operation : every_operation) {
        try {
            operation.act(*input);
            errors.push_back(std::string(operation.label) + " did not fail");
        } catch (const InputError& error) {
            errors.push_back(error.what());
        }
    }
    std::vector<std::string> expected(every_operation.size(), "could not open the X display \":4242\"");
    expected.front() = "the connection to the X display \"" + lost_name + "\" was lost";
    EXPECT_EQ(errors, expected);
}

TEST(InputX11Lost, TheCountOfLostConnectionsChangesAsSoonAsTheLossIsKnown)
{
    set_action_pause(0);
    auto display = std::make_unique<TestDisplay>();
    std::unique_ptr<Input> input = make_platform_input();
    input->move(1, 1);
    EXPECT_EQ(input->connections_lost(), 0u);
    display.reset();
    setenv("DISPLAY", ":4242", 1);
    EXPECT_THROW(input->move(1, 1), InputError);
    EXPECT_EQ(input->connections_lost(), 1u) << "before any new connection";
    // A new server: the count stays, the facility works again.
    display = std::make_unique<TestDisplay>();
    input->move(1, 1);
    EXPECT_EQ(input->connections_lost(), 1u);
}

// The keyboard receiver over a connection that is lost and made again: a key held
// before the loss is not taken to be held by the new server.
TEST(InputX11Lost, AKeyHeldBeforeTheLossIsPressedAnewAfterIt)
{
    set_action_pause(0);
    auto display = std::make_unique<TestDisplay>();
    std::unique_ptr<Input> input = make_platform_input();
    Client_Keyboard receiver("", *input, 0);
    Socket_Keyboard controller("127.0.0.1", bound_port(receiver.keyboard_socket), "Keyboard");
    const auto send = [&](std::int64_t key) {
        controller.key = key;
        auto served = std::async(std::launch::async, [&] { receiver.serve_request(); });
        ASSERT_EQ(controller.send_commands(), std::optional<bool>(true));
        served.get();
    };
    send(97);
    display.reset();
    EXPECT_THROW(input->move(1, 1), InputError) << "any operation finds the connection lost";
    display = std::make_unique<TestDisplay>();
    const Connection x = connect();

    send(97);
    EXPECT_EQ(keys_down(x.get()), std::set<int>{XKeysymToKeycode(x.get(), XK_a)});
    send(97);
    EXPECT_EQ(keys_down(x.get()), std::set<int>{});
}

// --- Letting go of everything at the end ---------------------------------------

TEST_F(InputX11Test, ReleaseAllLetsGoOfKeysButtonsAndSpareCodesThenTakesNoMoreInput)
{
    const std::set<int> spare_codes = codes_without_keysyms(x_.get());
    input_->key_down("A");
    input_->key_down("€");
    input_->key_down("ctrl");
    input_->press(Button::left);
    // A key released just before the end, whose spare code is still lent while the
    // facility waits for the focused client: the end clears it too.
    std::thread([&] { input_->key_down("中"); input_->key_up("中"); }).join();
    ASSERT_NE(keys_down(x_.get()), std::set<int>{});
    ASSERT_EQ(buttons_down(x_.get()), static_cast<unsigned>(Button1Mask));

    input_->release_all();
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
    EXPECT_EQ(buttons_down(x_.get()), 0u);
    EXPECT_EQ(codes_without_keysyms(x_.get()), spare_codes);
    for (const Operation& operation : every_operation) {
        try {
            operation.act(*input_);
            ADD_FAILURE() << operation.label << " still acts";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), "the input server is ending: no more input");
        }
    }
    EXPECT_EQ(keys_down(x_.get()), std::set<int>{});
}

// What the test does on a connection of the facility's kind, in turn.
struct Step {
    enum Kind { refused_request, other_request, round_trip, flush, sync } kind;
    std::string what = "";  // for flush and sync
};

struct RefusalCase {
    const char* label;
    std::vector<Step> steps;
    // What the refused request is reported as having been for, and the step that has
    // reported it at the latest.
    std::string reported_what;
    size_t reported_by;
};
void PrintTo(const RefusalCase& test_case, std::ostream* out) { *out << test_case.label; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsReportedOnceForTheRequestsItBelongsToAndTheConnectionGoesOn)
{
    TestDisplay test_display;
    DisplayX11 display;
    std::vector<std::pair<size_t, std::string>> reports;
    for (size_t index = 0; index < GetParam().steps.size(); ++index) {
        const Step& step = GetParam().steps[index];
        try {
            switch (step.kind) {
            // Key code 0 lies below every keyboard's range.
            case Step::refused_request: XTestFakeKeyEvent(display.get(), 0, True, CurrentTime); break;
            case Step::other_request: XNoOp(display.get()); break;
            case Step::round_trip: {
                Window focus;
                int revert_to;
                XGetInputFocus(display.get(), &focus, &revert_to);
                break;
            }
            case Step::flush: display.flush(step.what); break;
            case Step::sync: display.sync(step.what); break;
            }
        } catch (const InputError& error) {
            reports.emplace_back(index, error.what());
        }
    }
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
    EXPECT_LE(reports.front().first, GetParam().reported_by);
    const std::string expected = "the X server refused to " + GetParam().reported_what + ": BadValue";
    EXPECT_EQ(reports.front().second.substr(0, expected.size()), expected);
    EXPECT_NO_THROW(display.sync("do nothing"));
}

INSTANTIATE_TEST_SUITE_P(
    InputX11, Refusal,
    ::testing::Values(
        RefusalCase{"SyncedAtOnce", {{Step::refused_request}, {Step::sync, "press key code 0"}}, "press key code 0", 1},
        RefusalCase{"FlushedThenSynced",
                    {{Step::refused_request}, {Step::flush, "press key code 0"}, {Step::other_request},
                     {Step::sync, "do more"}},
                    "press key code 0", 3},
        // As a move does: the next operation's round trip takes in the verdict.
        RefusalCase{"FlushedThenFlushedAfterARoundTrip",
                    {{Step::refused_request}, {Step::flush, "press key code 0"}, {Step::round_trip},
                     {Step::other_request}, {Step::flush, "do more"}},
                    "press key code 0", 4},
        RefusalCase{"FlushedAmongOthers",
                    {{Step::other_request}, {Step::flush, "do something first"}, {Step::refused_request},
                     {Step::flush, "press key code 0"}, {Step::other_request}, {Step::flush, "do more"},
                     {Step::sync, "do more still"}},
                    "press key code 0", 6},
        RefusalCase{"TakenInBeforeItsFlush",
                    {{Step::refused_request}, {Step::round_trip}, {Step::flush, "press key code 0"}},
                    "press key code 0", 2}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The pace of a receiver's request ------------------------------------------

struct PaceCase {
    const char* label;
    int moves;
};
void PrintTo(const PaceCase& test_case, std::ostream* out) { *out << test_case.label; }

class PaceOfARequest : public InputX11Test, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PaceOfARequest, LastsTheSleepAndEveryActionPauseFromTheArrival)
{
    set_action_pause(0.005);
    const auto arrival = std::chrono::steady_clock::now();
    const RequestPace pace(1ms);
    for (int move = 0; move < GetParam().moves; ++move)
        input_->move(1, 0);
    pace.finish();
    EXPECT_GE(std::chrono::steady_clock::now() - arrival, 1ms + GetParam().moves * 5ms);
}

INSTANTIATE_TEST_SUITE_P(InputX11, PaceOfARequest,
                         ::testing::Values(PaceCase{"NoOperation", 0}, PaceCase{"OneMove", 1},
                                           PaceCase{"ThreeMoves", 3}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
