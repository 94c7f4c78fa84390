#pragma once

// The main process: starts the input server with the sensitivity queue, then lives
// until it is told to end, and ends the input server with it.
int launch_main_process();
