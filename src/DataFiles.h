#pragma once

#include <wx/string.h>

// The files the program reads but never writes: its pictures and its help page. An
// installed program keeps them in its data folder, which it finds from the place of
// its own executable: a copy unpacked under any root works as well as one in /usr.

// The data folder of an installed program; it need not exist (a program run from its
// build folder has none).
wxString installed_data_folder();

// The file of a picture: the working directory's copy when there is one (a user may
// put their own there), else the data folder's; empty when neither exists.
wxString find_picture(const wxString& file_name);

// What "Help" opens: the web address the build sets, if any; else the file address of
// the installed help page, or of the copy beside a program run from its build folder.
wxString help_page_address();
