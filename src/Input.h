#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The input synthesis facility: pointer and keyboard input on the desktop as if it
// came from the user's own devices. The receivers decide what to do; a backend only
// performs moves, buttons, the wheel and keys, and never sees a network message.
//
// Every operation is followed by the process-wide action pause. A failing operation
// throws InputError with a text that says what went wrong; the pause follows it too.
// Two threads may call one facility at the same time.

enum class Button { left, right };

// Why remote control does not work yet on a desktop that asks its user first.
constexpr const char* WAITING_FOR_CONSENT = "waiting for the user to allow it in the desktop's dialog";

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Input {
public:
    virtual ~Input() = default;

    // Moves the pointer by x to the right and y down from where it is.
    void move(std::int64_t x, std::int64_t y);
    // One press and release of the button where the pointer is.
    void click(Button button);
    void press(Button button);
    void release(Button button);
    // Turns the wheel by `amount` notches: positive up, negative down, 0 nothing.
    void scroll(std::int64_t amount);
    // `name` is a word of the key vocabulary ("enter", "volumeup", ...) or one
    // character in UTF-8 ("a", "%", "€").
    void key_down(const std::string& name);
    void key_up(const std::string& name);

    // Releases every key and button that the facility holds and gives back every key
    // code it lent, for the input server's end: afterwards every operation fails, so
    // nothing is pressed anew in the moment before the process ends.
    void release_all();

    // How many times the facility has lost its connection to the desktop. Whatever
    // was held went with the connection, so a caller's record of held keys and
    // buttons is stale once this has changed. It changes as soon as the loss is
    // known, before a new connection is made.
    virtual std::uint64_t connections_lost() = 0;

    // Tells `on_change` whether remote control works, at once and again at each
    // change, on any thread: its argument is empty while it works, otherwise why it
    // does not. A desktop that asks its user before it lets a program drive it is
    // WAITING_FOR_CONSENT until the user has answered; a facility that needs nobody's
    // consent says once that it works.
    virtual void watch_remote_control(std::function<void(const std::string& off_reason)> on_change);

protected:
    virtual void do_move(std::int64_t x, std::int64_t y) = 0;
    virtual void do_click(Button button) = 0;
    virtual void do_press_button(Button button) = 0;
    virtual void do_release_button(Button button) = 0;
    virtual void do_scroll(std::int64_t amount) = 0;
    virtual void do_key_down(const std::string& name) = 0;
    virtual void do_key_up(const std::string& name) = 0;
    virtual void do_release_all() = 0;
};

// The process-wide settings of the facility, made once when the input server starts.
// The action pause defaults to 0.005 s; there is no corner fail-safe to turn off.
void set_action_pause(double seconds);

// The time that one request takes on a receiver's thread, from its arrival to the end
// of `finish`: at least the receiver's sleep after the request plus the action pause of
// every operation made on this thread meanwhile. `finish` sleeps until that much time
// has passed since the arrival, so neither the time of the work nor the lateness of a
// pause's wake-up is added on top.
class RequestPace {
public:
    // Call when the request has arrived.
    explicit RequestPace(std::chrono::nanoseconds sleep);
    void finish() const;

private:
    std::chrono::steady_clock::time_point arrival_;
    std::chrono::nanoseconds sleep_;
    std::chrono::nanoseconds pauses_before_;
};

// The platform's real facility, for the display (or desktop) of this session. When
// the desktop cannot be reached, the facility still exists and every call throws.
std::unique_ptr<Input> make_platform_input();
