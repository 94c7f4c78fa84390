#include "Client.h"

#include "KeyCodes.h"
#include "Log.h"
#include "ProgramStarts.h"
#include "Settings.h"
#include "Text.h"

#include <algorithm>
#include <thread>

namespace {

constexpr std::int64_t LAST_CODE_POINT = 0x10FFFF;
constexpr std::int64_t FIRST_CUSTOM_CODE = 131;

bool contains(const std::vector<std::int64_t>& codes, std::int64_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The key name of a character: the character itself, in UTF-8.
std::string character_name(std::int64_t code)
{
    if (code < 0 || code > LAST_CODE_POINT)
        throw std::out_of_range("key code " + std::to_string(code) +
                                " is no Unicode code point (0 to 1114111)");
    if (code >= 0xD800 && code <= 0xDFFF)
        throw std::out_of_range("key code " + std::to_string(code) + " is a surrogate, not a character");
    return utf8_of(static_cast<char32_t>(code));
}

}  // namespace

Client_Keyboard::Client_Keyboard(const std::string& host, Input& input, int port)
    : keyboard_socket(host, port, "Keyboard"),
      media_keys(MEDIA_KEYS),
      special_keys(SPECIAL_KEYS),
      custom_keys(CUSTOM_KEYS),
      input_(input),
      connections_lost_seen_(input.connections_lost())
{
}

void Client_Keyboard::forget_keys_if_connection_lost()
{
    const std::uint64_t lost = input_.connections_lost();
    if (lost != connections_lost_seen_) {
        connections_lost_seen_ = lost;
        pressed_keys.clear();
    }
}

void Client_Keyboard::do_press(const std::string& key_name)
{
    forget_keys_if_connection_lost();
    // The set changes only once the facility has done the call: a failed key down
    // leaves the name out, a failed key up leaves it in.
    if (pressed_keys.count(key_name)) {
        log_line("release");
        input_.key_up(key_name);
        pressed_keys.erase(key_name);
    } else {
        log_line("press");
        input_.key_down(key_name);
        pressed_keys[key_name] = 1;
    }
}

void Client_Keyboard::custom_func(std::int64_t code)
{
    const int slot = static_cast<int>(FIRST_CUSTOM_CODE - code);
    start_program(read_launch_path(slot));
}

void Client_Keyboard::handle_key_code(std::int64_t code)
{
    if (contains(custom_keys, code)) {
        custom_func(code);
    } else if (contains(media_keys, code)) {
        do_press(*get_key(code));
    } else {
        const auto special = std::find_if(special_keys.begin(), special_keys.end(),
                                          [code](const auto& row) { return row.first == code; });
        do_press(special != special_keys.end() ? special->second : character_name(code));
    }
}

void Client_Keyboard::release_held_keys()
{
    forget_keys_if_connection_lost();
    std::vector<std::string> held;
    for (const auto& [name, flag] : pressed_keys)
        held.push_back(name);
    for (const std::string& name : held) {
        try {
            do_press(name);
        } catch (const std::exception& error) {
            log_line(error.what());
        }
    }
    // A key whose release failed is not held by anyone any more either.
    pressed_keys.clear();
}

void Client_Keyboard::serve_request()
{
    zmq::message_t request;
    switch (receive_and_answer(keyboard_socket, request)) {
    case Arrival::request:
        try {
            handle_key_code(parse_key_message(request.to_string_view()));
        } catch (const std::exception& error) {
            log_line(error.what());
        }
        break;
    case Arrival::controllers_gone: release_held_keys(); break;
    case Arrival::nothing: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Client_Keyboard::receive_commands_keyboard()
{
    for (;;)
        serve_request();
}

void Client_Keyboard::run()
{
    for (;;)
        receive_commands_keyboard();
}
