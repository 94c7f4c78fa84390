#pragma once

#include "Wire.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// vantaloo-remote: a controller on the command line. It finds desktops by their
// announcements and sends them what a controller app sends, on the same channels.

// One request: a mouse packet on the mouse channel, or the key code of a key message
// on the keyboard channel.
using RemoteRequest = std::variant<MousePacket, std::int64_t>;

// A command that cannot be sent as it is written; the text says why.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command that was sent but not served; the text says why.
class RemoteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The requests of one command line ("move 10 -5", "type Grüße", "launch B"), in the
// order they are sent. `sensitivity` is the desktop's, which scales the wheel.
std::vector<RemoteRequest> parse_command(std::string_view line, int sensitivity);

// The whole program, from its arguments to its exit status.
int run_remote(int argc, char** argv);
