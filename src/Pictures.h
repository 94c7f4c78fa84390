#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

// The pictures that the program reads ("icon.png", "header.png"): from its working
// directory, else from its data folder (DataFiles.h). A missing or unreadable file
// must not stop the program, nor block it behind a message box: the problem goes to
// standard error and a plain picture of the given size stands in.
wxBitmap load_picture(const wxString& file_name, const wxSize& stand_in_size);

// An icon (of the window, of the tray) from a picture file, in the same way; the
// stand-in has the size of a tray icon.
wxIcon load_icon(const wxString& file_name);
