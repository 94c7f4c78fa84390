#pragma once

#include "platform/linux/DBusCalls.h"
#include "platform/linux/GLibPointers.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <memory>
#include <mutex>
#include <string>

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
// desktop does when its user stops sharing, or keep the user's answer back for as
// long as a test likes. It grants every session, at once or when told, and takes every
// input call. A thread of its own answers the calls.
class FakeDesktopPortal {
public:
    enum class Consent { at_once, when_granted };

    explicit FakeDesktopPortal(Consent consent = Consent::at_once);
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    // Ends the session it granted last, telling its client.
    void end_session();
    // Consent::when_granted: the user allows the session that waits, or the next one.
    void grant();

private:
    static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    // Returns a request object for the call; `answer` gives its response, with
    // `results` (floating); `allow` the response of a session start that the user allowed.
    std::string respond(GDBusMethodInvocation* invocation);
    void answer(const std::string& request, GVariant* results);
    void allow(const std::string& request);

    BusWithoutPortal bus_;
    GMainContextPtr context_;
    GObjectPtr<GDBusConnection> connection_;
    unsigned registration_ = 0;
    unsigned requests_made_ = 0;
    // The session granted last: made on the answering thread, ended from the test's.
    std::mutex session_mutex_;
    std::string session_;
    const Consent consent_;
    // Consent::when_granted: the request of the session start that waits for the
    // user, and whether the user has allowed it; under the session's mutex.
    std::string waiting_start_;
    bool granted_ = false;
    std::unique_ptr<ContextThread> answering_;
};
