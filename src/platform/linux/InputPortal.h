#pragma once

#include "Input.h"
#include "platform/linux/CompositorClipboard.h"
#include "platform/linux/KeymapWayland.h"
#include "platform/linux/RemoteDesktopPortal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// The input synthesis facility on a Wayland desktop, through a remote-desktop session
// of the desktop portal.
//
// The session starts on a thread of its own when the facility is made: the portal
// asks the user for consent, which takes as long as the user takes, and the input
// server answers its controllers meanwhile. Until the user has allowed remote
// control, and for good once it is off (refused, no portal, the session ended), every
// operation throws InputError saying so; the reason is logged once. One mutex makes
// the operations of all threads take turns on the session.
//
// Pointer moves are relative and unaccelerated; the compositor stops them at the
// screen's edges. Keys go by keysym: the compositor finds the key of the current
// layout and the modifiers it needs. A character that no key of the layout types is
// pasted through the compositor's clipboard, which gets its former content back
// afterwards; where that cannot be done, and for a key the layout lacks, a key down
// throws, since the compositor would drop the key without a word. After `release_all`
// every operation throws.
class InputPortal : public Input {
public:
    InputPortal();
    ~InputPortal() override;

    std::uint64_t connections_lost() override;
    void watch_remote_control(std::function<void(const std::string& off_reason)> on_change) override;

protected:
    void do_move(std::int64_t x, std::int64_t y) override;
    void do_click(Button button) override;
    void do_press_button(Button button) override;
    void do_release_button(Button button) override;
    void do_scroll(std::int64_t amount) override;
    void do_key_down(const std::string& name) override;
    void do_key_up(const std::string& name) override;
    void do_release_all() override;

private:
    enum class State { waiting_for_consent, on, off };

    void start_session();
    void read_keymap();
    void open_clipboard();
    // Types a character that the layout lacks by pasting it with Ctrl+V.
    void paste(RemoteDesktopPortal& portal, const std::string& name);
    // Runs `operation` on the session while remote control is on; a failure of the
    // session, rather than a refusal of one key, turns it off for good.
    template <typename Operation>
    void perform(Operation&& operation);
    void turn_off(const std::string& reason);
    // Tells the watcher, if any, the state as it is now. Under the mutex.
    void report_state();
    void send_button(Button button, bool press);

    std::mutex mutex_;
    std::unique_ptr<RemoteDesktopPortal> portal_;
    // Empty when the compositor's layout cannot be read: keys then go as they are.
    std::unique_ptr<KeymapWayland> keymap_;
    // Empty where the compositor has no clipboard for remote input, for the reason given.
    std::unique_ptr<CompositorClipboard> clipboard_;
    std::string no_clipboard_reason_;
    State state_ = State::waiting_for_consent;
    std::string off_reason_;
    std::function<void(const std::string&)> on_state_change_;
    std::uint64_t sessions_lost_ = 0;
    std::set<Button> held_buttons_;
    // The keysyms of the keys held by key down.
    std::set<std::uint32_t> held_keys_;
    std::thread starter_;
};
