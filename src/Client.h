#pragma once

#include "Input.h"
#include "Networking.h"
#include "Pipes.h"
#include "SensitivityQueue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The input server: the two receivers that turn controller requests into synthesized
// input, and the entry operations of the input server process.

// Serves the mouse channel: motion scaled by the sensitivity, clicks, a held left
// button and the wheel.
class Client_Mouse {
public:
    Client_Mouse(const std::string& host, SensitivitySource& queue, Input& input, int port = MOUSE_PORT);

    // The sensitivity to use: one waiting value from the queue, else the current one.
    int get_sensitvity();
    // Receives, answers and acts on one request. `scrll_tmr` is the loop's scroll
    // hold-off counter: how many coming non-scroll packets still have their motion dropped.
    void serve_request(int& scrll_tmr);
    // What one packet does, once it has been answered and decoded.
    void act(const MousePacket& packet, int& scrll_tmr);
    // The channel's last controller has gone: a held left button goes up.
    void let_go();
    [[noreturn]] void receive_commands_mouse();
    [[noreturn]] void run();

    SensitivitySource& queue;
    int sensitivity;
    Socket_Client mouse_socket;
    bool long_press;

private:
    void handle(const zmq::message_t& request, int& scrll_tmr);
    // A button held on a connection to the desktop that was lost is held no more.
    void forget_hold_if_connection_lost();

    Input& input_;
    std::uint64_t connections_lost_seen_;
};

// Serves the keyboard channel: key codes toggle keys, custom codes start programs.
class Client_Keyboard {
public:
    Client_Keyboard(const std::string& host, Input& input, int port = KEYBOARD_PORT);

    // Presses the key when this receiver does not hold it, releases it when it does.
    void do_press(const std::string& key_name);
    // Starts the program bound to the custom code's slot.
    void custom_func(std::int64_t code);
    // Classifies one key code and acts on it; throws with a clear text on failure.
    void handle_key_code(std::int64_t code);
    // The channel's last controller has gone: every key this receiver holds goes up.
    void release_held_keys();
    void serve_request();
    [[noreturn]] void receive_commands_keyboard();
    [[noreturn]] void run();

    Socket_Client keyboard_socket;
    const std::vector<std::int64_t> media_keys;
    const std::vector<std::pair<std::int64_t, std::string>> special_keys;
    std::map<std::string, int> pressed_keys;
    const std::vector<std::int64_t> custom_keys;

private:
    // Keys held on a connection to the desktop that was lost are held no more.
    void forget_keys_if_connection_lost();

    Input& input_;
    std::uint64_t connections_lost_seen_;
};

// The input server aggregate: keyboard receiver first, then the mouse receiver.
class Client {
public:
    Client(SensitivitySource& queue, Input& input);
    // Starts the keyboard receiver thread, then the mouse receiver thread; never waits.
    void run();

    std::string host;
    Client_Keyboard client_keyboard;
    Client_Mouse client_mouse;
};

// The input server's entry operation: starts the announcer thread, builds the Client
// and starts its receiver threads, then returns.
void run(SensitivitySource& queue, Input& input);

// How the input server process ends when a channel's port is taken (by another copy
// of the program or another program): the main process tells the user which port.
constexpr int EXIT_KEYBOARD_PORT_TAKEN = 3;
constexpr int EXIT_MOUSE_PORT_TAKEN = 4;
// The gatekeeper that admits controllers could not start: rather than run with
// channels that admit nobody, the input server ends, and the user is told.
constexpr int EXIT_GATEKEEPER_FAILED = 5;
// The input server was started without the handles it needs.
constexpr int EXIT_WRONG_START = 2;

// The whole input server process, given the handles the main process handed over: the
// consumer's end of the sensitivity queue, then the input server's ends of the
// approval link (the decisions' reading end, the asks' writing end). It ends with one
// of the statuses above when it cannot serve.
[[noreturn]] void serve_input(const std::vector<PipeHandle>& handles);
