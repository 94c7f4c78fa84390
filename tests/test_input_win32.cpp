// The Windows input facility on a real desktop: every effect is read back from the
// system (the pointer's position, the keys' state) or from the messages that a window
// of the test receives. Under wine it needs an X display (an Xvfb of its own) and a
// private network namespace like every other test.
#include <gtest/gtest.h>

#include "Input.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

POINT cursor()
{
    POINT position{};
    GetCursorPos(&position);
    return position;
}

struct VirtualScreen {
    LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    LONG right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
    LONG bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1;
};

// `from` + `delta` within [low, high], in a type that holds the sum of any of them.
LONG clamped_sum(LONG from, std::int64_t delta, LONG low, LONG high)
{
    const long double sum = static_cast<long double>(from) + static_cast<long double>(delta);
    return static_cast<LONG>(std::clamp(sum, static_cast<long double>(low), static_cast<long double>(high)));
}

class InputWin32Test : public testing::Test {
protected:
    void SetUp() override { set_action_pause(0); }
    std::unique_ptr<Input> input = make_platform_input();
};

// ---- Pointer moves: exact to the pixel, stopped at the virtual screen's edges ----

struct MoveCase {
    const char* name;
    std::int64_t x, y;
};
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class PointerMove : public InputWin32Test, public testing::WithParamInterface<MoveCase> {};

TEST_P(PointerMove, LandsOnTheExactPixelWithinTheVirtualScreen)
{
    const MoveCase& c = GetParam();
    const VirtualScreen screen;
    // From every pixel of a diagonal, so that each rounding of the coordinate is met.
    for (LONG step = 0; step < 64; ++step) {
        const POINT from{screen.left + (screen.right - screen.left) * step / 63,
                         screen.top + (screen.bottom - screen.top) * step / 63};
        ASSERT_TRUE(SetCursorPos(from.x, from.y));
        input->move(c.x, c.y);
        const POINT to = cursor();
        const LONG want_x = clamped_sum(from.x, c.x, screen.left, screen.right);
        const LONG want_y = clamped_sum(from.y, c.y, screen.top, screen.bottom);
        EXPECT_EQ(to.x, want_x) << "from " << from.x << "," << from.y;
        EXPECT_EQ(to.y, want_y) << "from " << from.x << "," << from.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, PointerMove,
                         testing::Values(MoveCase{"OnePixelRight", 1, 0}, MoveCase{"OnePixelUp", 0, -1},
                                         MoveCase{"Diagonal", 7, 3}, MoveCase{"BackDiagonal", -13, -5},
                                         MoveCase{"FarBeyondTheEdges", 1'000'000, -1'000'000},
                                         MoveCase{"Int64Extremes", INT64_MAX, INT64_MIN}),
                         [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

// ---- Key names that are no key ----

struct BadKeyName {
    const char* name;
    std::string key;
    const char* error;
};
void PrintTo(const BadKeyName& c, std::ostream* out) { *out << c.name; }

class RefusedKey : public InputWin32Test, public testing::WithParamInterface<BadKeyName> {};

TEST_P(RefusedKey, ThrowsWithTheEscapedName)
{
    const BadKeyName& c = GetParam();
    for (const bool down : {true, false}) {
        try {
            down ? input->key_down(c.key) : input->key_up(c.key);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedKey,
                         testing::Values(BadKeyName{"Empty", "", "the key name is empty"},
                                         BadKeyName{"UnknownWord", "nosuchkey", "unknown key name \"nosuchkey\""},
                                         BadKeyName{"InvalidByte", "\xff", "\"\\xff\" is not valid UTF-8"},
                                         BadKeyName{"ControlCharacter", "\x01", "U+0001 has no key"}),
                         [](const testing::TestParamInfo<BadKeyName>& info) { return info.param.name; });

// ---- What a window receives ----

// A window of the test in front, which records the characters it is sent.
class CharacterWindow {
public:
    CharacterWindow()
    {
        WNDCLASSW kind{};
        kind.lpfnWndProc = &CharacterWindow::procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"VantalooCharacterWindow";
        RegisterClassW(&kind);
        window_ = CreateWindowW(kind.lpszClassName, L"characters", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                300, 200, nullptr, nullptr, kind.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetForegroundWindow(window_);
        SetFocus(window_);
    }
    ~CharacterWindow() { DestroyWindow(window_); }

    // The characters received until `expected` came or the deadline passed.
    std::u16string characters_reaching(const std::u16string& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (characters_ != expected && std::chrono::steady_clock::now() < deadline) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return characters_;
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
    {
        auto* self = reinterpret_cast<CharacterWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_CHAR) {
            self->characters_ += static_cast<char16_t>(w);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    HWND window_;
    std::u16string characters_;
};

TEST_F(InputWin32Test, CharactersReachTheWindowInFrontThroughTheLayoutOrAsUnicode)
{
    CharacterWindow window;
    for (const char* key : {"a", "A", "%", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "enter"}) {
        input->key_down(key);
        input->key_up(key);
    }
    EXPECT_EQ(window.characters_reaching(u"aA%\u20ac\U0001F600\r"), u"aA%\u20ac\U0001F600\r");
}

TEST_F(InputWin32Test, ReleaseAllLetsGoOfKeysAndButtonsAndEndsTheFacility)
{
    input->key_down("shift");
    input->key_down("ctrl");
    input->press(Button::left);
    EXPECT_LT(GetAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    input->release_all();
    EXPECT_GE(GetAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_GE(GetAsyncKeyState(VK_LCONTROL), 0);
    EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_THROW(input->move(1, 1), InputError);
    EXPECT_THROW(input->key_down("a"), InputError);
    EXPECT_EQ(input->connections_lost(), 0u);
}

TEST_F(InputWin32Test, AKeyHeldForTwoNamesGoesUpWithTheLast)
{
    input->key_down("shift");
    input->key_down("A");  // Shift held for it too
    input->key_up("shift");
    EXPECT_LT(GetAsyncKeyState(VK_LSHIFT), 0);
    input->key_up("A");
    EXPECT_GE(GetAsyncKeyState(VK_LSHIFT), 0);
}

}  // namespace
