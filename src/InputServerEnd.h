#pragma once

#include "Input.h"

// How the input server ends: whatever a controller left pressed (keys, the held left
// button, spare key codes mapped for characters) is let go first, so nothing stays
// held on the desktop after the process.

// Releases everything the facility holds, then ends the process at once. Safe to call
// from any thread, also from two at the same time.
[[noreturn]] void end_input_server(Input& input);

// Makes a request of the system to end the input server (SIGTERM, SIGINT, SIGHUP on
// POSIX) end it through `end_input_server`, on a thread of its own.
void end_input_server_on_request(Input& input);
