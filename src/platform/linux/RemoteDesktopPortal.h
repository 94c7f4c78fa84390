#pragma once

#include "platform/linux/DBusCalls.h"
#include "platform/linux/GLibPointers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// A remote-desktop session of the desktop portal: pointer and keyboard input on a
// Wayland desktop (GNOME, KDE), granted by the user in the portal's own dialog.
//
// The session lives as long as this object's own connection to the session bus. Each
// input call waits for the portal's reply, so a failure (the session closed, the
// portal gone) is reported by the call that met it. Not for use by two threads at
// once, besides `abandon`. Every failure throws InputError with a text that says what
// went wrong.
class RemoteDesktopPortal {
public:
    enum class Axis : std::uint32_t { vertical = 0, horizontal = 1 };

    // Connects to the session bus; throws when there is none.
    RemoteDesktopPortal();
    ~RemoteDesktopPortal();
    RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
    RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

    // Creates a session for the keyboard and the pointer and starts it, which asks the
    // user for consent, and waits up to `consent_limit` for the answer. Throws when no
    // portal answers, when the user refuses, when no answer comes in time and when
    // `abandon` is called meanwhile (the question is then withdrawn).
    void start(std::chrono::milliseconds consent_limit);
    // Stops a `start` that waits, from any thread; a later `start` fails at once.
    void abandon();
    // Once the session has started: runs `on_closed` once, on a thread of this
    // object's own, when the desktop ends the session (the user stopped sharing). Not
    // when this object closes it. Call at most once.
    void watch_closed(std::function<void()> on_closed);

    // Moves the pointer by (dx, dy) pixels, unaccelerated.
    void pointer_motion(double dx, double dy);
    // `button` is a kernel button code (BTN_LEFT, BTN_RIGHT).
    void pointer_button(int button, bool pressed);
    // Wheel steps; positive turns down (vertical) or right (horizontal).
    void pointer_axis_discrete(Axis axis, int steps);
    // A key by its kernel key code (KEY_A, KEY_LEFTCTRL), as on the physical keyboard.
    void keyboard_keycode(int code, bool pressed);
    // A key by the X keysym that it types in the current layout; the compositor adds
    // the modifiers it needs. A keysym that no key of the layout types does nothing.
    void keyboard_keysym(std::uint32_t keysym, bool pressed);

private:
    // The results of a request whose response has come: the response code (0 granted,
    // 1 refused by the user, 2 ended otherwise) and the results it carries.
    struct Response {
        std::uint32_t code;
        GVariantPtr results;
    };

    // Calls a method of the portal that answers through a request object, and waits
    // up to `limit` for the request's response. `arguments` (floating) are consumed.
    Response request(const char* method, GVariant* arguments, std::chrono::milliseconds limit);
    // Starts the options of a request with a handle token of its own.
    void begin_options(GVariantBuilder* options);
    void create_session();
    void select_devices();
    void start_session(std::chrono::milliseconds consent_limit);
    void close_session();
    void stop_watching_closed();
    void notify(const char* method, GVariant* arguments);
    static void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                            GVariant* parameters, gpointer self);

    // Where the portal's responses are dispatched: only while a request waits.
    GMainContextPtr context_;
    GObjectPtr<GDBusConnection> bus_;
    std::unique_ptr<SignalSubscription> responses_subscription_;
    // Responses that have come, by request object path, until they are taken.
    std::map<std::string, Response> responses_;
    unsigned tokens_made_ = 0;
    std::atomic<bool> abandoned_{false};
    std::string session_;
    // The watch of the session's end: its subscription, and the loop that dispatches
    // the portal's signals once no request waits any more.
    std::function<void()> on_closed_;
    std::unique_ptr<SignalSubscription> closed_subscription_;
    std::unique_ptr<ContextThread> watcher_;
};
