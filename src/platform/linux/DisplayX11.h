#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <string>

// One connection to the X server named by DISPLAY, used by one thread at a time.
//
// Xlib reports a refused request and a broken connection through process-wide
// handlers whose defaults end the process. While a connection of this kind exists,
// handlers of its own keep the first refusal on it for `sync` to report as an
// InputError, and a broken connection only marks it lost; errors on other
// connections of the process still go to the handlers that were there before.
class DisplayX11 {
public:
    // Throws InputError when the display cannot be opened.
    DisplayX11();
    ~DisplayX11();
    DisplayX11(const DisplayX11&) = delete;
    DisplayX11& operator=(const DisplayX11&) = delete;

    Display* get() const { return display_; }
    const std::string& name() const { return name_; }
    bool lost() const { return lost_; }

    // Waits until the server has handled every request sent so far, then throws
    // InputError for a refusal among them or for a lost connection. `what` says in
    // a few words what the requests were for ("move the pointer").
    void sync(const std::string& what);
    // Throws InputError when the connection is lost, without talking to the server.
    void check_connected() const;

private:
    static int on_refusal(Display* display, XErrorEvent* error);
    static int on_connection_broken(Display* display);
    static void on_connection_lost(Display* display, void* self);

    std::string name_;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    // The first request that the server refused since the last sync, as text.
    std::string refusal_;
};
