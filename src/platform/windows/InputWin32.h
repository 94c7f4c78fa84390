#pragma once

#include "Input.h"
#include "KeyboardWin32.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <vector>

// The input synthesis facility on the Windows desktop of this session, through
// SendInput. One mutex makes the operations of all threads take turns.
//
// Pointer moves go to the absolute position that the relative move reaches, within
// the virtual screen (all monitors), in physical pixels whatever the process's DPI
// awareness, so neither the pointer speed nor "enhance pointer precision" applies. A
// wheel notch is WHEEL_DELTA, positive up. Keys as KeyboardWin32 types them. When
// Windows takes in none of an operation's events (another desktop is active, such
// as the lock screen or an elevated prompt, whose input a program of lower integrity
// may not feed), the operation throws InputError with the system's text. After
// `release_all` every operation throws InputError.
//
// There is no connection to the desktop that could be lost: `connections_lost`
// stays 0.
class InputWin32 : public Input {
public:
    InputWin32();

    std::uint64_t connections_lost() override { return 0; }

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
    template <typename Operation>
    void perform(const std::string& what, Operation&& operation);
    void send_button(Button button, bool press);

    std::mutex mutex_;
    // What the operation under way is doing, for the text of a failed SendInput.
    std::string doing_;
    KeyboardWin32 keyboard_;
    std::set<Button> held_buttons_;
    bool ended_ = false;
};
