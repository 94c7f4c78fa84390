#pragma once

#include "Input.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The input synthesis facility on an X display, through the XTEST extension.
//
// It connects to the display named by DISPLAY at its first operation, and again at
// the next operation after the display could not be opened or the connection was
// lost; while there is no connection every operation throws InputError. One mutex
// makes the operations of all threads take turns on the one connection.
//
// Pointer moves go to the absolute position that the relative move reaches, so no
// pointer acceleration applies, and stop at the edges of the screen. A move does not
// wait for the server to handle it: the next operation's requests come after it all
// the same, and that operation reports it if the server refused it. A wheel notch
// is one click of button 4 (up, positive amounts) or 5 (down). A character that no
// key of the layout types is mapped onto a spare key code while it is held. After
// `release_all` every operation throws InputError.
class InputX11 : public Input {
public:
    InputX11();
    ~InputX11() override;

    std::uint64_t connections_lost() override;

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
    struct Session;
    // Whether an operation waits until the server has handled its requests, and so
    // reports their refusal itself, or only sends them, leaving the report to a later
    // operation.
    enum class Delivery { handled, sent };

    template <typename Operation>
    void perform(const std::string& what, Operation&& operation, Delivery delivery = Delivery::handled);
    Session& session();
    // Handles the events that have come in; `mode` as for XEventsQueued.
    void take_in_events(Session& session, int mode);
    void wait_until_client_handled(std::optional<long> ping, long session_number);
    void send_button(Button button, bool press);

    std::mutex mutex_;
    std::unique_ptr<Session> session_;
    long sessions_opened_ = 0;
    // Connections lost and replaced so far.
    std::uint64_t connections_replaced_ = 0;
    bool ended_ = false;
};
