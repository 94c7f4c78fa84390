#pragma once

#include "platform/linux/GLibPointers.h"
#include "support/Subprocess.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A throwaway GNOME Wayland desktop for one test program: a private runtime folder, a
// session bus of its own, PipeWire and the headless compositor (mutter) with one
// 1280 x 800 monitor. It sets the environment of this process (and so of everything
// it starts) to that desktop: the bus, WAYLAND_DISPLAY, a GNOME Wayland session, no X
// display. The desktop portal's services start on the bus when first asked for.
//
// When it goes it ends, by their PIDs, every process connected to its bus (the
// portal's services among them), then the compositor, PipeWire and the bus.
class WaylandDesktop {
public:
    WaylandDesktop();
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // A connection of the test's own to the desktop's bus.
    GDBusConnection* bus() const { return bus_.get(); }
    const std::string& bus_address() const { return bus_address_; }

private:
    // The processes that are connected to the bus, besides this one.
    std::vector<pid_t> bus_peers() const;
    void end_bus_peers();

    std::string runtime_dir_;
    std::string bus_address_;
    std::unique_ptr<Subprocess> bus_daemon_;
    GObjectPtr<GDBusConnection> bus_;
    std::unique_ptr<Subprocess> pipewire_;
    std::unique_ptr<Subprocess> compositor_;
};

// The keyboard of the desktop's seat, driven through the compositor's own remote
// desktop interface rather than the portal: it exists before any portal session, so
// a test can answer the portal's consent dialog with it. While it lives the seat has a
// keyboard, which windows need to gain the keyboard focus at all. The seat's first key
// after it gained its keyboard is lost: the constructor spends it on a Shift.
class CompositorKeyboard {
public:
    explicit CompositorKeyboard(const WaylandDesktop& desktop);
    ~CompositorKeyboard();
    CompositorKeyboard(const CompositorKeyboard&) = delete;
    CompositorKeyboard& operator=(const CompositorKeyboard&) = delete;

    // Presses the keys in order and releases them in reverse: one chord, such as
    // {KEY_LEFTALT, KEY_S}. Codes are the kernel's (linux/input-event-codes.h).
    void chord(const std::vector<unsigned>& codes);

private:
    void key(unsigned code, bool down);

    GObjectPtr<GDBusConnection> bus_;
    std::string session_;
};

// An answer to the desktop portal's consent dialog by keys: `first`, then `again`
// pressed every little while, since the dialog takes a moment to act on a key (its
// "Share" button waits for the switch to have turned on).
struct ConsentAnswer {
    std::vector<unsigned> first;
    std::vector<unsigned> again;
};
// The "Allow remote interaction" switch has the focus when the dialog opens: turn it
// on, then Share by its mnemonic.
extern const ConsentAnswer ALLOW_REMOTE_CONTROL;
extern const ConsentAnswer REFUSE_REMOTE_CONTROL;

// Answers the dialog, which must have the keyboard focus, with `keyboard`: `first`
// once, then `again` until `answered` holds. The first key alone decides, so it must
// reach the dialog: the switch is a toggle, and the dialog shares without the devices
// when it is off. False when `limit` has passed first.
bool answer_consent_dialog(CompositorKeyboard& keyboard, const ConsentAnswer& answer,
                           const std::function<bool()>& answered, std::chrono::milliseconds limit);
