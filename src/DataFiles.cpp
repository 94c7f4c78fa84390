#include "DataFiles.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

namespace {

constexpr const char* HELP_URL = VANTALOO_HELP_URL;
// Set by the build: the data folder as seen from the folder of the installed program.
constexpr const char* DATA_FOLDER_FROM_PROGRAM = VANTALOO_DATA_DIR_FROM_PROGRAM;
constexpr const char* HELP_PAGE = "help/index.html";

wxString program_folder()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

// `relative` taken from `folder`, with the "..", "." and double slashes resolved.
wxString resolved(const wxString& folder, const wxString& relative)
{
    wxFileName path(folder + wxFILE_SEP_PATH + relative);
    path.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return path.GetFullPath();
}

}  // namespace

wxString installed_data_folder()
{
    return resolved(program_folder(), DATA_FOLDER_FROM_PROGRAM);
}

wxString find_picture(const wxString& file_name)
{
    if (wxFileExists(file_name))
        return file_name;
    const wxString installed = resolved(installed_data_folder(), file_name);
    return wxFileExists(installed) ? installed : wxString();
}

wxString help_page_address()
{
    if (*HELP_URL != '\0')
        return HELP_URL;
    wxString page = resolved(installed_data_folder(), HELP_PAGE);
    if (!wxFileExists(page))
        page = resolved(program_folder(), HELP_PAGE);
    return wxFileName::FileNameToURL(wxFileName(page));
}
