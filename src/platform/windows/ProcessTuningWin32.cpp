#include "ProcessTuning.h"

#include "Log.h"

#include "Win32Support.h"

#include <timeapi.h>

void use_precise_sleeps()
{
    // The system timer ticks every 15.6 ms by default, which each of the input
    // server's short pauses would round up to. The period is the process's own:
    // programs it starts get the usual one.
    if (timeBeginPeriod(1) != TIMERR_NOERROR)
        log_line("cannot set the system timer to 1 ms; pauses may last a timer tick longer");
}

// The Windows heap hands blocks of 512 KiB and more (on 64 bits) straight to
// VirtualAlloc and back to the system when they are freed: nothing to set.
void release_large_buffers_at_once() {}

// Winsock sockets are handles, with no per-process limit of the kind that POSIX's
// soft descriptor limit is: nothing to raise.
void raise_descriptor_limit() {}
