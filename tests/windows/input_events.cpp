// Prints every keyboard and mouse event that reaches the desktop, one line each, as
// seen by low-level hooks: input that another program synthesizes comes here too,
// marked as injected, while wine keeps it from the X server.
//
//   key down 65 injected          virtual-key code; "packet U+00E9" for a character
//   key up 65 injected            sent as Unicode rather than by a key
//   button left down injected     left, right, middle
//   wheel 120 injected            the wheel's turn, positive away from the user
//   move 130 88 injected          where the pointer goes
//
// "ready" comes first, once the hooks are in place. The program runs until killed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace {

const char* origin(bool injected) { return injected ? "injected" : "physical"; }

void print_line(const char* format, ...)
{
    char line[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // Whole lines, at once: the reader waits for them while this program runs on.
    std::printf("%s\n", line);
    std::fflush(stdout);
}

LRESULT CALLBACK on_key(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION) {
        const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const char* direction = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? "down" : "up";
        const bool injected = (event->flags & LLKHF_INJECTED) != 0;
        if (event->vkCode == VK_PACKET)
            print_line("key %s packet U+%04lX %s", direction, event->scanCode, origin(injected));
        else
            print_line("key %s %lu %s", direction, event->vkCode, origin(injected));
    }
    return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK on_mouse(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION) {
        const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        const char* from = origin((event->flags & LLMHF_INJECTED) != 0);
        switch (message) {
        case WM_LBUTTONDOWN: print_line("button left down %s", from); break;
        case WM_LBUTTONUP: print_line("button left up %s", from); break;
        case WM_RBUTTONDOWN: print_line("button right down %s", from); break;
        case WM_RBUTTONUP: print_line("button right up %s", from); break;
        case WM_MBUTTONDOWN: print_line("button middle down %s", from); break;
        case WM_MBUTTONUP: print_line("button middle up %s", from); break;
        case WM_MOUSEWHEEL:
            print_line("wheel %d %s", static_cast<int>(static_cast<short>(HIWORD(event->mouseData))), from);
            break;
        case WM_MOUSEMOVE: print_line("move %ld %ld %s", event->pt.x, event->pt.y, from); break;
        default: break;
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

int main()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (SetWindowsHookExW(WH_KEYBOARD_LL, on_key, instance, 0) == nullptr ||
        SetWindowsHookExW(WH_MOUSE_LL, on_mouse, instance, 0) == nullptr) {
        std::fprintf(stderr, "cannot hook the input: error %lu\n", GetLastError());
        return 1;
    }
    print_line("ready");
    // The hooks are called through this thread's messages.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
