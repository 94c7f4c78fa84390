#pragma once

#include "Pipes.h"

#include <string>

// The programs that custom keys start.

// Prepares the input server for starting programs: the null device for their output,
// collection of the programs that finish so that none is left behind, and the timer
// slack they get. Call it before use_precise_sleeps.
void prepare_program_starts();
// Starts the program at `path` with the path as its only argument, no shell, its
// output and error to the null device, inheriting nothing but the standard streams;
// never waits for it. It starts as a fresh process would: in a session of its own
// (a Ctrl-C meant for the server's terminal does not reach it), with every signal's
// default disposition, no signal blocked and the usual timer slack. Throws
// ProcessError when it cannot be started.
void start_program(const std::string& path);
