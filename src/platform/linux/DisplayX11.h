#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <deque>
#include <optional>
#include <string>

// One connection to the X server named by DISPLAY, used by one thread at a time.
//
// Xlib reports a refused request and a broken connection through process-wide
// handlers whose defaults end the process. While a connection of this kind exists,
// handlers of its own keep the first refusal on it for `sync` or `flush` to report as
// an InputError, and a broken connection only marks it lost; errors on other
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
    // a few words what the requests since the last `sync` or `flush` were for ("move
    // the pointer").
    void sync(const std::string& what);
    // Sends the requests made so far without waiting for the server's verdict on them.
    // Throws InputError for a lost connection or for a refusal that has come in by now,
    // of these requests or of earlier ones. A refusal that comes later is reported by a
    // later `sync` or `flush`, still named by this `what`.
    void flush(const std::string& what);
    // Throws InputError when the connection is lost, without talking to the server.
    void check_connected() const;

private:
    // Requests sent by `flush`, up to and including this serial number, for `what`.
    struct Flushed {
        unsigned long last_request;
        std::string what;
    };
    struct Refusal {
        // Empty while the refused request belongs to the requests not yet flushed.
        std::string what;
        std::string error;
    };

    void throw_refusal(const std::string& what_now);
    static int on_refusal(Display* display, XErrorEvent* error);
    static int on_connection_broken(Display* display);
    static void on_connection_lost(Display* display, void* self);

    std::string name_;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    // Flushed requests on which the server may not have given its verdict yet, oldest first.
    std::deque<Flushed> unconfirmed_;
    // The first request that the server refused since the last report.
    std::optional<Refusal> refusal_;
};
