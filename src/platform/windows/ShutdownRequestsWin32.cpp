// A log-off or shutdown of Windows as a request to end the program.

#include "ShutdownRequests.h"

#include <wx/app.h>
#include <wx/event.h>

// Windows asks every window of the session first (wxEVT_QUERY_END_SESSION), and any
// program may still refuse; only when none has refused does it end the session
// (wxEVT_END_SESSION), and it ends the process once the handler returns. So the
// first is left to wx, which refuses nothing, and the
// program ends at the second, on the GUI thread, before the handler returns: the
// input server lets go of its keys and ends with it, as Exit does.
void route_shutdown_requests(void (*end_program)())
{
    wxTheApp->Bind(wxEVT_END_SESSION, [end_program](wxCloseEvent&) { end_program(); });
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA on Windows; there
// is no signal to catch.
void ignore_writes_to_closed_pipes() {}
