#pragma once

// Settings of the input server process that make it serve controllers well.

// Asks the system to wake this thread as close to its deadline as it can; threads
// started afterwards inherit it. The input server sleeps twice per request, and the
// usual slack would add to each pause. Programs started later
// get the usual slack (see prepare_program_starts).
void use_precise_sleeps();

// Makes large allocations (a request of a MiB, say) go back to the system as soon as
// they are freed, instead of staying in the allocator's pools after a burst of them.
void release_large_buffers_at_once();

// Every controller connection holds a descriptor of the input server. The usual soft
// limit (1,024) is far below what the system allows a process; raising it to the hard
// limit keeps a crowd of connections from starving the channels of descriptors.
// Logs a line when the limit cannot be raised; the process goes on with the old one.
void raise_descriptor_limit();
