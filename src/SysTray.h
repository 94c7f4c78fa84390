#pragma once

#include "ControllerDesk.h"
#include "Frame.h"
#include "SensitivityQueue.h"

#include <wx/menu.h>
#include <wx/taskbar.h>

#include <functional>

constexpr const char* TRAY_ICON = "icon.png";
constexpr const char* TRAY_TOOLTIP = "Vantaloo Running";

// A menu item with a fresh identifier whose selection runs `handler`, appended to `menu`.
wxMenuItem* create_menu_item(wxMenu* menu, const wxString& label,
                             std::function<void(wxCommandEvent&)> handler);

// The tray icon: the user's way into the settings window (left click), to the
// controllers allowed and refused (its menu's "Controllers...") and out of the
// program (its menu's last entry, "Exit"). It builds the settings window and is its
// only holder.
class TaskBarIcon : public wxTaskBarIcon {
public:
    TaskBarIcon(SensitivitySink& queue, ControllerDesk& desk);
    ~TaskBarIcon() override;

    // A fresh menu, "Controllers..." then "Exit", each time the tray asks for one.
    wxMenu* CreatePopupMenu() override;
    void set_icon(const wxString& path);
    // Puts `tooltip` on the icon, and in the window's status bar where there is no
    // tray: "Vantaloo Running", or why remote control is stopped or off.
    void show_status(const wxString& tooltip);
    void on_left_down(wxTaskBarIconEvent& event);
    // Exit: asks the input server to end, closes the controller windows, destroys the settings window, then (on a
    // later turn of the main loop) the icon, after which the main loop ends; the input
    // server is collected then. Runs at most once.
    void on_exit();
    // Where the desktop has no system tray: shows the window, with the status at its
    // foot, whose close button then ends the program, instead of running invisible.
    // Nothing once Exit has run.
    void show_settings_without_tray();

    MyFrame* frame;

private:
    ControllerDesk& desk_;
    wxIcon icon_;
    wxString status_ = TRAY_TOOLTIP;
};

// The main process: unless another copy runs, starts the input server with the
// sensitivity queue, runs the tray icon and the settings window until Exit, keeping
// the input server running meanwhile, and ends the input server with it. Asked to,
// it first moves into the user's own folder (which the input server then shares).
int launch_main_process(bool in_user_folder);
