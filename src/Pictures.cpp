/*
 * Turns command lines into requests for a desktop and sends them. parse_command makes each line
 * into RemoteRequests: MousePackets for motion, clicks and the wheel, or bare key codes, where a
 * key is pressed by one code and released by an identical second one. run_remote reads the options
 * and the command from the arguments and checks the whole command before it touches the network.
 * Only then does it find the desktop, either from --host or as the first announcement heard.
 * Desktop sends each request on the mouse or keyboard channel, whichever the request needs. A
 * CommandError means the input cannot be sent as written (status 2); any other std::exception
 * gives status 1.
 */
#include "Pictures.h"

#include "DataFiles.h"
#include "Log.h"

#include <wx/dcmemory.h>
#include <wx/log.h>

namespace {

const wxSize ICON_SIZE(32, 32);

// Collects what wx would report about a failed load, instead of showing it in a
// modal box that would hold up the launch.
class CollectedMessages : public wxLog {
public:
    // The constructor makes this object wx's active log target and keeps the old one; the
    // destructor puts the old one back. So only messages logged during this object's life end up
    // in text_. It is not copyable because a copy would restore the old target a second time.
    CollectedMessages() : previous_(wxLog::SetActiveTarget(this)) {}
    ~CollectedMessages() override { wxLog::SetActiveTarget(previous_); }
    CollectedMessages(const CollectedMessages&) = delete;
    CollectedMessages& operator=(const CollectedMessages&) = delete;

    const wxString& text() const { return text_; }

protected:
    // The record's own text, without the time stamp that formatting would add.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        // Messages are joined with single spaces: "A" and then "B" give "A B".
        text_ += (text_.empty() ? "" : " ") + message;
    }

private:
    wxLog* previous_;
    wxString text_;
};

// A light grey square with a black frame, drawn on a memory DC. SelectObject(wxNullBitmap)
// detaches the bitmap from the DC before the bitmap is returned.
wxBitmap stand_in_picture(const wxSize& size)
{
    wxBitmap picture(size);
    wxMemoryDC canvas(picture);
    canvas.SetBackground(*wxLIGHT_GREY_BRUSH);
    canvas.Clear();
    canvas.SetPen(*wxBLACK_PEN);
    canvas.SetBrush(*wxTRANSPARENT_BRUSH);
    canvas.DrawRectangle(wxPoint(0, 0), size);
    canvas.SelectObject(wxNullBitmap);
    return picture;
}

}  // namespace

wxBitmap load_picture(const wxString& file_name, const wxSize& stand_in_size)
{
    const wxString path = find_picture(file_name);
    // This text is kept only when find_picture finds nothing; a found file that will not load
    // replaces it below.
    wxString problem = "found neither in the working directory nor in " + installed_data_folder();
    if (!path.empty()) {
        wxBitmap picture;
        // The collector lives only inside this block, so wx's previous log target is back in place
        // before error_line runs.
        CollectedMessages messages;
        if (picture.LoadFile(path, wxBITMAP_TYPE_PNG) && picture.IsOk())
            return picture;
        problem = messages.text().empty() ? wxString("unreadable image") : messages.text();
    }
    // The message names the full path when the file was found, else the bare file name.
    error_line(("Cannot show the picture " + (path.empty() ? file_name : path) +
                ", a plain one stands in: " + problem)
                   .utf8_string());
    return stand_in_picture(stand_in_size);
}

wxIcon load_icon(const wxString& file_name)
{
    wxIcon icon;
    icon.CopyFromBitmap(load_picture(file_name, ICON_SIZE));
    return icon;
}
