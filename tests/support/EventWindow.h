/*
 * Maps an override-redirect window the size of screen 0, waits until it is viewable, gives it the
 * keyboard focus, and opens an X input method so key presses become UTF-8 text. Every accessor
 * first calls take_events, which drains the queue into lists that only grow. Each accessor
 * therefore returns every event since construction, apart from those drained and discarded at
 * set-up.
 */
#pragma once

#include "support/Subprocess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

// A window over the whole screen that takes the keyboard focus and describes the
// pointer and key events it receives as text.
class EventWindow {
public:
    // One key press or release. keysym and text are filled only for presses, so releases keep
    // NoSymbol and an empty text. state is the modifier and button mask at the time of the event.
    struct KeyEvent {
        bool press;
        int code;
        KeySym keysym;
        std::string text;
        unsigned state;
    };

    explicit EventWindow(Display* display) : display_(display)
    {
        XSetWindowAttributes attributes{};
        // Override-redirect keeps the window manager from moving or decorating the window, so it
        // sits at 0,0 and its events' root coordinates match positions on the screen.
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                KeyReleaseMask | StructureNotifyMask;
        window_ = XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, 0),
                                DisplayHeight(display, 0), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display, window_);
        // Mapping is asynchronous, and focusing a window that is not yet viewable fails. So focus
        // is given only after the map state reads IsViewable.
        if (!eventually([&] {
                XWindowAttributes state;
                XGetWindowAttributes(display, window_, &state);
                return state.map_state == IsViewable;
            }))
            throw std::runtime_error("the test window was not mapped");
        XSetInputFocus(display, window_, RevertToParent, CurrentTime);
        // Key events are turned into text the way a client in a UTF-8 locale does it.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        input_method_ = XOpenIM(display, nullptr, nullptr, nullptr);
        if (input_method_)
            input_context_ = XCreateIC(input_method_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                       XNClientWindow, window_, nullptr);
        if (!input_context_)
            throw std::runtime_error("the test cannot make an input context");
        // Events from mapping and focusing are drained, and the pointer and key lists are then
        // emptied, so those lists start with the test's own input.
        XSync(display, False);
        take_events();
        pointer_events_.clear();
        key_events_.clear();
    }

    ~EventWindow()
    {
        XDestroyIC(input_context_);
        XCloseIM(input_method_);
        XDestroyWindow(display_, window_);
    }

    // What the server has sent so far: "press 1 at 100,100", "release 1 at 100,100",
    // "drag to 110,105" (motion with the left button held).
    std::vector<std::string> pointer_events()
    {
        take_events();
        return pointer_events_;
    }

    std::vector<KeyEvent> key_events()
    {
        take_events();
        return key_events_;
    }

    std::vector<unsigned> button_press_states()
    {
        take_events();
        return button_press_states_;
    }

private:
    static std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    // A round trip first: every event that the server sent before it is then queued.
    void take_events()
    {
        // XSync waits for the server's reply to a round trip. So every event sent before it is
        // already queued when XPending is asked.
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // A keymap change is applied before any later key is looked up; otherwise the lookup
            // could use the old mapping.
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
            else if (event.type == ButtonPress || event.type == ButtonRelease)
                take_button(event.xbutton);
            else if (event.type == MotionNotify && (event.xmotion.state & Button1Mask))
                pointer_events_.push_back("drag to " + at(event.xmotion.x_root, event.xmotion.y_root));
            else if (event.type == KeyPress || event.type == KeyRelease)
                take_key(event.xkey);
        }
    }

    void take_button(const XButtonEvent& event)
    {
        const bool press = event.type == ButtonPress;
        pointer_events_.push_back(std::string(press ? "press " : "release ") + std::to_string(event.button) +
                                  " at " + at(event.x_root, event.y_root));
        if (press)
            button_press_states_.push_back(event.state);
    }

    void take_key(XKeyEvent& event)
    {
        KeyEvent key{event.type == KeyPress, static_cast<int>(event.keycode), NoSymbol, "", event.state};
        if (key.press) {
            char text[64];
            Status status;
            // A key with no text, such as Shift, gives length 0 and an empty text. max guards
            // against a negative length.
            const int length = Xutf8LookupString(input_context_, &event, text, sizeof text - 1, &key.keysym, &status);
            key.text.assign(text, std::max(length, 0));
        }
        key_events_.push_back(key);
    }

    Display* display_;
    Window window_;
    XIM input_method_ = nullptr;
    XIC input_context_ = nullptr;
    std::vector<std::string> pointer_events_;
    std::vector<KeyEvent> key_events_;
    std::vector<unsigned> button_press_states_;
};
