// A log-off or shutdown of Windows as a request to end the program.

#include "ShutdownRequests.h"

#include <wx/app.h>
#include <wx/event.h>

// Windows asks every window of the session first (wxEVT_QUERY_END_SESSION), and any
// program may still refuse; only when none has refused does it end the session
// (wxEVT_END_SESSION), and it ends the process once the handler returns.
// The question is answered "yes" and nothing more: wx's own answer closes the top
// window, which hides the settings window or, as the user set it, ends the program
// although the session may still go on. At the end itself the program ends as Exit
// does, on the GUI thread and before the handler returns: the input server is asked
// to end and lets go of its keys.
void route_shutdown_requests(void (*end_program)())
{
    wxTheApp->Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
    wxTheApp->Bind(wxEVT_END_SESSION, [end_program](wxCloseEvent&) { end_program(); });
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA on Windows; there
// is no signal to catch.
void ignore_writes_to_closed_pipes() {}
