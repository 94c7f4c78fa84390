#include "InputWin32.h"

#include "Escaping.h"

#include <algorithm>
#include <string>

namespace {

// The most wheel notches that one scroll turns, as on the other platforms: far more
// than any screen needs, and a bound on how long a call can flood the desktop.
constexpr std::uint64_t MOST_NOTCHES = 1000;

// The system's own text for an error code, in UTF-8.
std::string system_error_text(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    }
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    return utf8.empty() ? "error " + std::to_string(error) : utf8;
}

void send_events(const std::string& what, const std::vector<INPUT>& events)
{
    if (events.empty())
        return;
    // SendInput does not change the events; its parameter is not const all the same.
    const UINT inserted =
        SendInput(static_cast<UINT>(events.size()), const_cast<INPUT*>(events.data()), sizeof(INPUT));
    if (inserted == events.size())
        return;
    const DWORD error = GetLastError();
    // A refusal by User Interface Privilege Isolation sets no error code.
    const std::string reason = error != ERROR_SUCCESS
                                   ? system_error_text(error)
                                   : "the window in front belongs to a program of higher integrity";
    throw InputError("could not " + what + ": Windows took in " + std::to_string(inserted) + " of " +
                     std::to_string(events.size()) + " input events (" + reason + ")");
}

INPUT mouse_event(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0)
{
    INPUT event{};
    event.type = INPUT_MOUSE;
    event.mi.dx = dx;
    event.mi.dy = dy;
    event.mi.mouseData = data;
    event.mi.dwFlags = flags;
    return event;
}

INPUT button_event(Button button, bool press)
{
    if (button == Button::left)
        return mouse_event(press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    return mouse_event(press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
}

// `from` + `delta`, kept within [first, first + size); `delta` may be far beyond.
LONG clamped_step(LONG from, std::int64_t delta, LONG first, LONG size)
{
    const std::int64_t last = static_cast<std::int64_t>(first) + size - 1;
    if (delta >= last - from)
        return static_cast<LONG>(last);
    if (delta <= static_cast<std::int64_t>(first) - from)
        return first;
    return static_cast<LONG>(from + delta);
}

// The normalized absolute coordinate (0 to 65535 across the virtual screen) of the
// centre of the pixel `offset` from the screen's first one. Windows maps a coordinate
// n back to the pixel n * size / 65536, rounded down; the centre lands on the pixel
// itself under that rule and under the rules that round to nearest, for any screen
// narrower than 32768 pixels.
LONG normalized(LONG offset, LONG size)
{
    return static_cast<LONG>((static_cast<std::int64_t>(2 * offset + 1) * 65536) / (2 * static_cast<std::int64_t>(size)));
}

// Physical pixels for this thread while it lives: a process that Windows scales for a
// high-DPI monitor sees positions and sizes in scaled units, where a step of one pixel
// would be several pixels or none. Windows before 10 (1607) has no per-thread setting;
// there the process's own awareness applies.
class PhysicalPixels {
public:
    PhysicalPixels()
    {
        if (set_context())
            previous_ = set_context()(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    ~PhysicalPixels()
    {
        if (previous_)
            set_context()(previous_);
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

private:
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

    static SetContext set_context()
    {
        static const SetContext function = [] {
            const HMODULE user32 = GetModuleHandleW(L"user32.dll");
            const FARPROC found = user32 ? GetProcAddress(user32, "SetThreadDpiAwarenessContext") : nullptr;
            return reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(found));
        }();
        return function;
    }

    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

}  // namespace

InputWin32::InputWin32() : keyboard_([this](const std::vector<INPUT>& events) { send_events(doing_, events); }) {}

std::unique_ptr<Input> make_platform_input() { return std::make_unique<InputWin32>(); }

template <typename Operation>
void InputWin32::perform(const std::string& what, Operation&& operation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        throw InputError("the input server is ending: no more input");
    doing_ = what;
    operation();
}

void InputWin32::do_move(std::int64_t x, std::int64_t y)
{
    perform("move the pointer", [&] {
        const PhysicalPixels physical;
        POINT from{};
        if (!GetCursorPos(&from))
            throw InputError("could not read the pointer's position: " + system_error_text(GetLastError()));
        const LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const LONG width = std::max(1, GetSystemMetrics(SM_CXVIRTUALSCREEN));
        const LONG height = std::max(1, GetSystemMetrics(SM_CYVIRTUALSCREEN));
        const LONG to_x = clamped_step(from.x, x, left, width);
        const LONG to_y = clamped_step(from.y, y, top, height);
        // An absolute move, so that no pointer speed or acceleration applies; it comes
        // to programs as the user's own movement (hover, idle timers).
        send_events(doing_, {mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                                         normalized(to_x - left, width), normalized(to_y - top, height))});
        // The same pixel once more, exactly, should the system round the coordinate
        // otherwise on some version or monitor layout.
        if (!SetCursorPos(to_x, to_y))
            throw InputError("could not place the pointer: " + system_error_text(GetLastError()));
    });
}

void InputWin32::send_button(Button button, bool press)
{
    perform(press ? "press the mouse button" : "release the mouse button", [&] {
        send_events(doing_, {button_event(button, press)});
        if (press)
            held_buttons_.insert(button);
        else
            held_buttons_.erase(button);
    });
}

void InputWin32::do_click(Button button)
{
    perform("click the mouse button",
            [&] { send_events(doing_, {button_event(button, true), button_event(button, false)}); });
}

void InputWin32::do_press_button(Button button) { send_button(button, true); }
void InputWin32::do_release_button(Button button) { send_button(button, false); }

void InputWin32::do_scroll(std::int64_t amount)
{
    // The magnitude in unsigned arithmetic, where that of the lowest int64 fits.
    const std::uint64_t magnitude =
        amount > 0 ? static_cast<std::uint64_t>(amount) : 0 - static_cast<std::uint64_t>(amount);
    const std::uint64_t notches = std::min(magnitude, MOST_NOTCHES);
    // mouseData is a DWORD that Windows reads as signed: negative turns down.
    const DWORD notch = amount > 0 ? WHEEL_DELTA : static_cast<DWORD>(-WHEEL_DELTA);
    perform("turn the mouse wheel", [&] {
        send_events(doing_, std::vector<INPUT>(notches, mouse_event(MOUSEEVENTF_WHEEL, 0, 0, notch)));
    });
}

void InputWin32::do_key_down(const std::string& name)
{
    perform("press the key " + quoted_bytes(name), [&] { keyboard_.press(name); });
}

void InputWin32::do_key_up(const std::string& name)
{
    perform("release the key " + quoted_bytes(name), [&] { keyboard_.release(name); });
}

void InputWin32::do_release_all()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    std::vector<INPUT> events = keyboard_.release_all();
    for (const Button button : held_buttons_)
        events.push_back(button_event(button, false));
    held_buttons_.clear();
    send_events("release every key and button", events);
}
