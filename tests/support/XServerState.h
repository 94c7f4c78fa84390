#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>

// What the X server itself says about the pointer and the keyboard, read back by the
// tests over a connection of their own.

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

// A connection to the display named by DISPLAY; throws when it cannot be opened.
inline Connection connect()
{
    Connection connection(XOpenDisplay(nullptr));
    if (!connection)
        throw std::runtime_error("the test cannot open its display");
    return connection;
}

struct Point {
    int x;
    int y;
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

inline std::ostream& operator<<(std::ostream& out, const Point& point)
{
    return out << "(" << point.x << "," << point.y << ")";
}

// The pointer's place on the screen, and the buttons it holds down.
struct PointerState {
    Point at;
    unsigned buttons;
};

inline PointerState pointer_state(Display* display)
{
    Window root, child;
    int x, y, window_x, window_y;
    unsigned state = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &state);
    return {{x, y}, state & (Button1Mask | Button2Mask | Button3Mask)};
}

inline Point pointer_position(Display* display) { return pointer_state(display).at; }
inline unsigned buttons_down(Display* display) { return pointer_state(display).buttons; }

inline void warp_pointer(Display* display, Point to)
{
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, to.x, to.y);
    XSync(display, False);
}

// The key codes that the server's keyboard mapping gives no keysym at all: the spare
// codes, while none is lent.
inline std::set<int> codes_without_keysyms(Display* display)
{
    int first = 0, last = 0, per_code = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* keysyms = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
    std::set<int> codes;
    for (int code = first; code <= last; ++code) {
        bool empty = true;
        for (int column = 0; column < per_code; ++column)
            empty = empty && keysyms[(code - first) * per_code + column] == NoSymbol;
        if (empty)
            codes.insert(code);
    }
    XFree(keysyms);
    return codes;
}

// The key codes that the server has down now.
inline std::set<int> keys_down(Display* display)
{
    char bits[32];
    XQueryKeymap(display, bits);
    std::set<int> codes;
    for (int code = 0; code < 256; ++code) {
        if (bits[code / 8] & (1 << (code % 8)))
            codes.insert(code);
    }
    return codes;
}
