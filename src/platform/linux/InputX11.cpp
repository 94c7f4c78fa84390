#include "InputX11.h"

#include "DisplayX11.h"
#include "Escaping.h"
#include "FocusPingX11.h"
#include "KeyboardX11.h"

#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A client that has not answered a ping by then is taken to hang; the spare code
// lent for its key is cleared all the same.
constexpr auto PING_ANSWER_LIMIT = 500ms;
// How long a spare code stays mapped after its key went up when the focused client
// cannot be pinged. An idle GTK client needed up to 5 ms to read the mapping.
constexpr auto UNPINGED_CLIENT_SETTLE = 20ms;
// The most wheel notches that one scroll turns: far more than any screen needs, and
// a bound on how long a call can flood the desktop with wheel clicks.
constexpr std::uint64_t MOST_NOTCHES = 1000;

// `from` + `delta`, kept within [0, size); `delta` may be far beyond the screen.
int clamped_step(int from, std::int64_t delta, int size)
{
    if (delta >= static_cast<std::int64_t>(size) - 1 - from)
        return size - 1;
    if (delta <= -static_cast<std::int64_t>(from))
        return 0;
    return from + static_cast<int>(delta);
}

unsigned x_button(Button button) { return button == Button::left ? Button1 : Button3; }

// The size of every screen of the display, followed through the ConfigureNotify events
// of the root windows (RandR resizes the root with its screen) rather than asked for at
// every move.
class ScreenSizes {
public:
    explicit ScreenSizes(Display* display) : display_(display)
    {
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            const Window root = RootWindow(display, screen);
            // Added to the events that this connection selects on the root already.
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, root, &attributes);
            XSelectInput(display, root, attributes.your_event_mask | StructureNotifyMask);
            // Read after the selection: a later resize comes as an event.
            Window geometry_root = None;
            int left = 0, top = 0;
            unsigned width = 1, height = 1, border = 0, depth = 0;
            XGetGeometry(display, root, &geometry_root, &left, &top, &width, &height, &border, &depth);
            sizes_.push_back({static_cast<int>(width), static_cast<int>(height)});
        }
    }

    void note_event(const XEvent& event)
    {
        if (event.type != ConfigureNotify || event.xconfigure.window != event.xconfigure.event)
            return;
        const int screen = screen_of_root(event.xconfigure.window);
        if (screen >= 0)
            sizes_[screen] = {event.xconfigure.width, event.xconfigure.height};
    }

    // The screen whose root window this is, or -1.
    int screen_of_root(Window root) const
    {
        for (int screen = 0; screen < ScreenCount(display_); ++screen) {
            if (RootWindow(display_, screen) == root)
                return screen;
        }
        return -1;
    }

    int width(int screen) const { return sizes_[screen].width; }
    int height(int screen) const { return sizes_[screen].height; }

private:
    struct Size {
        int width;
        int height;
    };

    Display* display_;
    std::vector<Size> sizes_;
};

}  // namespace

// Everything that lives as long as one connection to the display.
struct InputX11::Session {
    explicit Session(long number) : number(number), keyboard(display), ping(display), screens(display.get())
    {
        int event_base, error_base, major, minor;
        if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
            throw InputError("the X display \"" + display.name() + "\" has no XTEST extension");
        // Synthesized input goes through even while another client grabs the server.
        XTestGrabControl(display.get(), True);
        display.sync("accept synthesized input");
    }

    const long number;
    DisplayX11 display;
    KeyboardX11 keyboard;
    FocusPingX11 ping;
    // After `ping`, which selects events on the root that this adds to.
    ScreenSizes screens;
    std::set<Button> held_buttons;
};

InputX11::InputX11() = default;
InputX11::~InputX11() = default;

InputX11::Session& InputX11::session()
{
    if (session_ && session_->display.lost()) {
        session_.reset();
        ++connections_replaced_;
    }
    if (!session_)
        session_ = std::make_unique<Session>(++sessions_opened_);
    return *session_;
}

void InputX11::take_in_events(Session& session, int mode)
{
    Display* display = session.display.get();
    while (!session.display.lost() && XEventsQueued(display, mode) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        session.keyboard.note_event(event);
        session.ping.note_event(event);
        session.screens.note_event(event);
    }
}

template <typename Operation>
void InputX11::perform(const std::string& what, Operation&& operation, Delivery delivery)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        throw InputError("the input server is ending: no more input");
    Session& current = session();
    take_in_events(current, QueuedAfterFlush);
    operation(current);
    if (delivery == Delivery::handled)
        current.display.sync(what);
    else
        current.display.flush(what);
}

void InputX11::do_move(std::int64_t x, std::int64_t y)
{
    // The pointer's position is the one round trip of a move. Nothing waits for the move
    // itself: the requests of every later operation reach the server after it.
    perform("move the pointer", [&](Session& session) {
        Display* display = session.display.get();
        Window root = None;
        Window child = None;
        int from_x = 0, from_y = 0, window_x = 0, window_y = 0;
        unsigned buttons = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &from_x, &from_y, &window_x,
                      &window_y, &buttons);
        session.display.check_connected();
        // A resize that the server made before it answered was announced before the
        // answer, so the size is now the one that the position belongs to.
        take_in_events(session, QueuedAlready);
        const int screen = session.screens.screen_of_root(root);
        if (screen < 0)
            throw InputError("the pointer is on no screen of the X display \"" + session.display.name() + "\"");
        XTestFakeMotionEvent(display, screen, clamped_step(from_x, x, session.screens.width(screen)),
                             clamped_step(from_y, y, session.screens.height(screen)), CurrentTime);
    }, Delivery::sent);
}

void InputX11::send_button(Button button, bool press)
{
    perform(press ? "press the mouse button" : "release the mouse button", [&](Session& session) {
        XTestFakeButtonEvent(session.display.get(), x_button(button), press, CurrentTime);
        if (press)
            session.held_buttons.insert(button);
        else
            session.held_buttons.erase(button);
    });
}

void InputX11::do_click(Button button)
{
    perform("click the mouse button", [&](Session& session) {
        XTestFakeButtonEvent(session.display.get(), x_button(button), True, CurrentTime);
        XTestFakeButtonEvent(session.display.get(), x_button(button), False, CurrentTime);
    });
}

void InputX11::do_press_button(Button button) { send_button(button, true); }
void InputX11::do_release_button(Button button) { send_button(button, false); }

void InputX11::do_scroll(std::int64_t amount)
{
    const unsigned button = amount > 0 ? Button4 : Button5;
    // The magnitude in unsigned arithmetic, where that of the lowest int64 fits.
    const std::uint64_t magnitude =
        amount > 0 ? static_cast<std::uint64_t>(amount) : 0 - static_cast<std::uint64_t>(amount);
    const std::uint64_t notches = std::min(magnitude, MOST_NOTCHES);
    perform("turn the mouse wheel", [&](Session& session) {
        for (std::uint64_t notch = 0; notch < notches; ++notch) {
            XTestFakeButtonEvent(session.display.get(), button, True, CurrentTime);
            XTestFakeButtonEvent(session.display.get(), button, False, CurrentTime);
        }
    });
}

void InputX11::do_key_down(const std::string& name)
{
    perform("press the key " + quoted_bytes(name), [&](Session& session) {
        // One round trip first, so that a layout change that the server has announced
        // by now (another client loading a layout) is known before the key is looked up.
        XSync(session.display.get(), False);
        take_in_events(session, QueuedAfterFlush);
        session.keyboard.press(name);
    });
}

void InputX11::do_key_up(const std::string& name)
{
    std::optional<KeyCode> lent;
    std::optional<long> ping;
    long session_number = 0;
    perform("release the key " + quoted_bytes(name), [&](Session& session) {
        lent = session.keyboard.release(name);
        if (lent) {
            ping = session.ping.send();
            session_number = session.number;
        }
    });
    if (!lent)
        return;
    wait_until_client_handled(ping, session_number);
    perform("clear the spare key code " + std::to_string(*lent), [&](Session& session) {
        if (session.number == session_number)
            session.keyboard.take_back(*lent);
    });
}

std::uint64_t InputX11::connections_lost()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_replaced_ + (session_ && session_->display.lost() ? 1 : 0);
}

void InputX11::do_release_all()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    // Without a connection nothing is held: the X server let go of it all.
    if (!session_ || session_->display.lost())
        return;
    Session& current = *session_;
    take_in_events(current, QueuedAfterFlush);
    // The lent codes are cleared at once: no key will be typed after this.
    current.keyboard.release_all();
    for (const Button button : current.held_buttons)
        XTestFakeButtonEvent(current.display.get(), x_button(button), False, CurrentTime);
    current.held_buttons.clear();
    current.display.sync("release every key and button");
}

// Waits, without holding the mutex, until the focused client has answered the ping
// sent after a key's release, or for a fixed time when there was no ping.
void InputX11::wait_until_client_handled(std::optional<long> ping, long session_number)
{
    if (!ping) {
        std::this_thread::sleep_for(UNPINGED_CLIENT_SETTLE);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + PING_ANSWER_LIMIT;
    for (;;) {
        int connection = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!session_ || session_->number != session_number)
                return;
            take_in_events(*session_, QueuedAfterFlush);
            if (session_->display.lost() || session_->ping.answered(*ping) ||
                std::chrono::steady_clock::now() >= deadline)
                return;
            connection = ConnectionNumber(session_->display.get());
        }
        // Wakes up as soon as anything arrives; the events are read under the mutex.
        pollfd readable{connection, POLLIN, 0};
        poll(&readable, 1, 1);
    }
}
