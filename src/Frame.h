#pragma once

#include "SensitivityQueue.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gbsizer.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <vector>

// The settings window: the mouse sensitivity, the six custom-key bindings A to F and
// the help page. Built once, hidden; every change is stored in the settings files at
// once, and every sensitivity goes to the mouse receiver through the queue.
class MyFrame : public wxFrame {
public:
    // `exit_program` is the program's Exit, run by the "Exit" button (and by the close
    // button when `close_ends_program` is set).
    MyFrame(SensitivitySink& queue, std::function<void()> exit_program);

    // Shows and raises a hidden or minimised window; minimises and hides a shown one.
    void iconize();
    // The program's Exit for this window: ends an open file dialog first, then the
    // window (after the dialog's event loop has returned).
    void end_with_program();
    void on_close(wxCloseEvent& event);
    void browse(wxCommandEvent& event, int num);
    // Runs the file dialog: the chosen program's full path, or empty text when cancelled.
    wxString read_path();
    void redraw_rewrite();
    void slider_scroll(wxCommandEvent& event);
    void help(wxCommandEvent& event);
    void InitUI();
    void create_browse(int num, const wxString& num_str, int grid_index);
    // Limits the fitted window to the screen's work area; the panel then scrolls.
    void fit_into_work_area();
    // Where there is no tray icon to carry the program's status in its tooltip, a
    // status bar at the window's foot carries it, beginning with `status`.
    void add_status_bar(const wxString& status);
    // The status bar's text, when the window has one.
    void show_status(const wxString& status);

    SensitivitySink& queue;
    std::vector<wxStaticText*> path_labels;
    // The bindings list: one element per line of the bindings file, with its "\n".
    std::vector<std::string> paths;
    // The lines of the sensitivity file as read at start.
    std::vector<std::string> slider;
    int sensitivity;
    // A panel that scrolls vertically when the screen is too low for the whole grid.
    wxScrolledWindow* panel;
    wxGridBagSizer* sizer;
    wxSlider* sld;
    // Without a system tray there is no tray menu to end the program from; then
    // closing the window ends it instead of hiding it.
    bool close_ends_program = false;

private:
    std::function<void()> exit_program_;
    // The file dialog while it is shown; it lives on the stack of read_path.
    wxDialog* open_dialog_ = nullptr;
    bool exit_requested_ = false;
};
