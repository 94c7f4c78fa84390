#pragma once

#include "platform/linux/GLibPointers.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A session bus on which nothing provides the desktop portal, as in a desktop without
// one: the bus looks for the services it can start in an empty folder. It is this
// process's session bus while it lives.
class BusWithoutPortal {
public:
    BusWithoutPortal();
    const std::string& address() const { return address_; }

private:
    TempWorkingDir folder_;
    Subprocess daemon_;
    std::string address_;
};

// A stand-in for the desktop portal's remote-desktop interface on a bus of its own,
// for what no desktop here can be made to do: end a started session by itself, as a
// desktop does when its user stops sharing. It grants every session at once and takes
// every input call. A thread of its own answers the calls.
class FakeDesktopPortal {
public:
    FakeDesktopPortal();
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    // Ends the session it granted last, telling its client.
    void end_session();

private:
    static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    // Answers a request at once with `results` (floating), as the portal's Response.
    void respond(GDBusMethodInvocation* invocation, GVariant* results);

    BusWithoutPortal bus_;
    GMainContextPtr context_;
    GObjectPtr<GDBusConnection> connection_;
    unsigned registration_ = 0;
    unsigned requests_made_ = 0;
    // The session granted last: made on the answering thread, ended from the test's.
    std::mutex session_mutex_;
    std::string session_;
    GMainLoop* loop_ = nullptr;
    std::thread answering_;
};
