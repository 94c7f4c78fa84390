#include "FocusPingX11.h"

#include <X11/Xutil.h>

FocusPingX11::FocusPingX11(DisplayX11& display)
    : display_(display),
      wm_protocols_(XInternAtom(display.get(), "WM_PROTOCOLS", False)),
      net_wm_ping_(XInternAtom(display.get(), "_NET_WM_PING", False))
{
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
}

bool FocusPingX11::answers_pings(Window window) const
{
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display_.get(), window, &protocols, &count))
        return false;
    bool found = false;
    for (int index = 0; index < count; ++index)
        found = found || protocols[index] == net_wm_ping_;
    XFree(protocols);
    return found;
}

// The focused window's top-level window, the one that names the protocols its client
// follows, when that client answers pings; None otherwise. With the focus following
// the pointer (PointerRoot) no window is known to get the key events.
Window FocusPingX11::pinged_window() const
{
    Display* display = display_.get();
    Window window = None;
    int revert_to = 0;
    XGetInputFocus(display, &window, &revert_to);
    while (window != None && window != PointerRoot) {
        if (answers_pings(window))
            return window;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        window = parent == root ? None : parent;
    }
    return None;
}

std::optional<long> FocusPingX11::send()
{
    const Window window = pinged_window();
    if (window == None)
        return std::nullopt;
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wm_protocols_;
    ping.xclient.format = 32;
    // The client sends the message back unchanged; the number in the place of the
    // time stamp tells the answers apart.
    ping.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
    ping.xclient.data.l[1] = ++last_sent_;
    ping.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_.get(), window, False, NoEventMask, &ping);
    last_pinged_window_ = window;
    return last_sent_;
}

void FocusPingX11::note_event(const XEvent& event)
{
    if (event.type != ClientMessage || event.xclient.message_type != wm_protocols_ ||
        event.xclient.format != 32 || static_cast<Atom>(event.xclient.data.l[0]) != net_wm_ping_)
        return;
    // A client answers its pings in order, so an answer covers the earlier ones.
    const long ping = event.xclient.data.l[1];
    if (static_cast<Window>(event.xclient.data.l[2]) == last_pinged_window_ && ping <= last_sent_ &&
        ping > last_answered_)
        last_answered_ = ping;
}
