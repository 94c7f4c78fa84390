#pragma once

// How the system asks the main process to end, besides the user's Exit.

// Makes every request of the system to end the program (on POSIX: SIGTERM, SIGINT,
// SIGHUP) run `end_program` on the GUI thread, from the main loop, so that the input
// server never outlives the main process. Call once the GUI application object exists.
void route_shutdown_requests(void (*end_program)());

// Writes on the queue after the input server has gone must only lose their values,
// never end the main process.
void ignore_writes_to_closed_pipes();
