#pragma once

#include "DisplayX11.h"

#include <optional>

// Finds out when the client that has the keyboard focus has taken in the key events
// sent to it so far.
//
// X clients read a changed keyboard mapping lazily: GTK, like Xlib, only notes the
// change and asks the server for the new mapping when it handles the next key event.
// A key code mapped for one key press may therefore be cleared only after the client
// has handled that press; clear it sooner and the client reads the cleared mapping
// and types nothing. How long that takes depends on how far behind the client is
// (a few milliseconds when idle, a hundred after a burst of keys), so no fixed wait
// is safe. A client that follows the window-manager conventions answers the
// _NET_WM_PING message while handling its events in order, so its answer to a ping
// sent after the key events says that it has handled them.
class FocusPingX11 {
public:
    // Selects the answers, which clients send to the root window.
    explicit FocusPingX11(DisplayX11& display);

    // Pings the client of the focused window. Returns the ping's number, or nothing
    // when no window has the focus or its client does not answer pings.
    std::optional<long> send();
    // To be called with every event that the connection receives.
    void note_event(const XEvent& event);
    bool answered(long ping) const { return ping <= last_answered_; }

private:
    Window pinged_window() const;
    bool answers_pings(Window window) const;

    DisplayX11& display_;
    Atom wm_protocols_;
    Atom net_wm_ping_;
    Window last_pinged_window_ = None;
    long last_sent_ = 0;
    long last_answered_ = 0;
};
