#pragma once

// How the system asks the main process to end, besides the user's Exit.

// Makes every request of the system to end the program (on POSIX: SIGTERM, SIGINT,
// SIGHUP) run `end_program` on the GUI thread, from the main loop, so that the input
// server never outlives the main process. Call once the GUI application object exists.
void route_shutdown_requests(void (*end_program)());

// A write to a pipe whose reader has gone (standard output read by a program that
// ended, the queue of an input server that ended) must fail with an error, never end
// the process. Call first thing, in both processes. Programs they start still get
// the usual behaviour: the signal is caught, not ignored, and exec resets it.
void ignore_writes_to_closed_pipes();
