#include "platform/linux/InputPortal.h"

#include "Escaping.h"
#include "Log.h"
#include "platform/linux/KeysX11.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// How long the portal's dialog waits for the user; after that remote control stays
// off until the input server starts again, rather than a forgotten dialog granting it
// much later to whoever is at the desk then.
constexpr auto CONSENT_LIMIT = 3min;
// The most wheel notches that one scroll turns: far more than any screen needs, and
// a bound on how long the compositor floods the client with wheel events.
constexpr std::int64_t MOST_NOTCHES = 1000;

int kernel_button(Button button) { return button == Button::left ? BTN_LEFT : BTN_RIGHT; }

// A refusal of one key alone: the session goes on.
class KeyRefused : public InputError {
public:
    using InputError::InputError;
};

KeyRefused not_in_layout(const std::string& name, const std::string& why_not_pasted)
{
    return KeyRefused("no key of the desktop's keyboard layout types " + quoted_bytes(name) + ", " + why_not_pasted +
                      ": it is not typed");
}

// One character, rather than a word of the key vocabulary: one UTF-8 sequence.
bool is_one_character(const std::string& name)
{
    if (name.empty())
        return false;
    const auto lead = static_cast<unsigned char>(name[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return name.size() == length;
}

}  // namespace

InputPortal::InputPortal() : starter_([this] { start_session(); }) {}

InputPortal::~InputPortal()
{
    {
        // A session that has not started by now never will.
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::waiting_for_consent && portal_)
            portal_->abandon();
        state_ = State::off;
    }
    starter_.join();
    // Before the state goes: the session's watch may still turn it off meanwhile.
    portal_.reset();
}

void InputPortal::start_session()
{
    try {
        auto portal = std::make_unique<RemoteDesktopPortal>();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != State::waiting_for_consent)
                return;
            portal_ = std::move(portal);
        }
        // Not under the mutex: the user may take minutes. Nothing else touches the
        // session before the state says it is on.
        portal_->start(CONSENT_LIMIT);
        // The seat may gain its keyboard with this session, and the compositor drops
        // the first key event of a new keyboard: a Shift tap takes that place.
        portal_->keyboard_keysym(XK_Shift_L, true);
        portal_->keyboard_keysym(XK_Shift_L, false);
        read_keymap();
        open_clipboard();
        portal_->watch_closed([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            turn_off("the desktop ended the remote-desktop session");
        });
    } catch (const InputError& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        turn_off(error.what());
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::waiting_for_consent)
        return;
    state_ = State::on;
    report_state();
}

// Read once the session has started: the seat of a desktop without a keyboard of its
// own gains one with it.
void InputPortal::read_keymap()
{
    try {
        keymap_ = std::make_unique<KeymapWayland>();
    } catch (const InputError& error) {
        log_line(std::string("Every key goes to the desktop unchecked: ") + error.what());
    }
}

// Where the compositor has a clipboard for remote input, characters that the layout
// lacks are pasted.
void InputPortal::open_clipboard()
{
    try {
        clipboard_ = std::make_unique<CompositorClipboard>();
    } catch (const InputError& error) {
        no_clipboard_reason_ = error.what();
        log_line(std::string("Characters that the keyboard layout lacks cannot be typed: ") + error.what());
    }
}

void InputPortal::turn_off(const std::string& reason)
{
    if (state_ == State::off)
        return;
    if (state_ == State::on)
        ++sessions_lost_;
    state_ = State::off;
    off_reason_ = reason;
    held_buttons_.clear();
    held_keys_.clear();
    log_line("Remote control is off: " + reason);
    report_state();
}

void InputPortal::watch_remote_control(std::function<void(const std::string&)> on_change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_state_change_ = std::move(on_change);
    report_state();
}

void InputPortal::report_state()
{
    if (!on_state_change_)
        return;
    switch (state_) {
    case State::waiting_for_consent:
        on_state_change_(WAITING_FOR_CONSENT);
        break;
    case State::on:
        on_state_change_("");
        break;
    case State::off:
        on_state_change_(off_reason_);
        break;
    }
}

template <typename Operation>
void InputPortal::perform(Operation&& operation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::waiting_for_consent)
        throw InputError("remote control is off until the user allows it in the desktop's dialog");
    if (state_ == State::off)
        throw InputError("remote control is off: " + off_reason_);
    try {
        operation(*portal_);
    } catch (const KeyRefused&) {
        throw;
    } catch (const InputError& error) {
        turn_off(error.what());
        throw;
    }
}

std::uint64_t InputPortal::connections_lost()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_lost_;
}

void InputPortal::do_move(std::int64_t x, std::int64_t y)
{
    // Doubles hold every move that a screen can show exactly; the compositor stops the
    // pointer at the edge of the screen for the rest.
    perform([&](RemoteDesktopPortal& portal) { portal.pointer_motion(static_cast<double>(x), static_cast<double>(y)); });
}

void InputPortal::send_button(Button button, bool press)
{
    perform([&](RemoteDesktopPortal& portal) {
        portal.pointer_button(kernel_button(button), press);
        if (press)
            held_buttons_.insert(button);
        else
            held_buttons_.erase(button);
    });
}

void InputPortal::do_click(Button button)
{
    perform([&](RemoteDesktopPortal& portal) {
        portal.pointer_button(kernel_button(button), true);
        portal.pointer_button(kernel_button(button), false);
    });
}

void InputPortal::do_press_button(Button button) { send_button(button, true); }
void InputPortal::do_release_button(Button button) { send_button(button, false); }

void InputPortal::do_scroll(std::int64_t amount)
{
    if (amount == 0)
        return;
    // The portal's positive steps turn the wheel down, this facility's turn it up.
    const auto steps = static_cast<int>(std::clamp(-amount, -MOST_NOTCHES, MOST_NOTCHES));
    perform([&](RemoteDesktopPortal& portal) {
        portal.pointer_axis_discrete(RemoteDesktopPortal::Axis::vertical, steps);
    });
}

void InputPortal::do_key_down(const std::string& name)
{
    const auto keysym = static_cast<std::uint32_t>(keysym_of_key_name(name));
    perform([&](RemoteDesktopPortal& portal) {
        if (keymap_ && !keymap_->types(keysym)) {
            paste(portal, name);
            return;
        }
        portal.keyboard_keysym(keysym, true);
        held_keys_.insert(keysym);
    });
}

void InputPortal::paste(RemoteDesktopPortal& portal, const std::string& name)
{
    if (!is_one_character(name))
        throw not_in_layout(name, "and it is no character to paste");
    if (!clipboard_)
        throw not_in_layout(name, "and it cannot be pasted (" + no_clipboard_reason_ + ")");
    try {
        clipboard_->paste(name, [&] {
            for (const std::uint32_t key : {XK_Control_L, XK_v})
                portal.keyboard_keysym(key, true);
            for (const std::uint32_t key : {XK_v, XK_Control_L})
                portal.keyboard_keysym(key, false);
        });
    } catch (const ClipboardError& error) {
        throw not_in_layout(name, std::string("and it cannot be pasted: ") + error.what());
    }
}

void InputPortal::do_key_up(const std::string& name)
{
    const auto keysym = static_cast<std::uint32_t>(keysym_of_key_name(name));
    perform([&](RemoteDesktopPortal& portal) {
        portal.keyboard_keysym(keysym, false);
        held_keys_.erase(keysym);
    });
}

void InputPortal::do_release_all()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const State was = state_;
    state_ = State::off;
    off_reason_ = "the input server is ending";
    if (was == State::waiting_for_consent && portal_)
        portal_->abandon();
    if (was != State::on)
        return;
    try {
        for (const std::uint32_t keysym : held_keys_)
            portal_->keyboard_keysym(keysym, false);
        for (const Button button : held_buttons_)
            portal_->pointer_button(kernel_button(button), false);
    } catch (const InputError& error) {
        // The session is gone, and what it held went with it.
        log_line(std::string("cannot release the held keys and buttons: ") + error.what());
    }
    held_keys_.clear();
    held_buttons_.clear();
}
