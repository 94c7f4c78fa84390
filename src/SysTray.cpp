#include "SysTray.h"

#include "InputServerKeeper.h"
#include "Log.h"
#include "Pictures.h"
#include "InputServerProcess.h"
#include "ShutdownRequests.h"
#include "UserFolder.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <exception>
#include <memory>
#include <optional>

namespace {

// The launch state of the main process. The sensitivity queue's producer end lives
// as long as the process and feeds whichever input server runs; the keeper starts,
// watches, restarts and at last ends the input server.
SensitivityRelay queue;
// The user's decisions about controllers, for whichever input server runs.
std::optional<ControllerDesk> desk;
std::optional<InputServerKeeper> client;
// The icon while it is in the tray, so that a shutdown request reaches its Exit; wx
// owns the icon.
TaskBarIcon* tray_icon = nullptr;

// The GUI application object; the program takes no command line, so there is
// nothing for wx to parse.
class App : public wxApp {
public:
    bool OnInit() override { return true; }
};

void exit_from_shutdown_request()
{
    if (tray_icon)
        tray_icon->on_exit();
}

// Creates the GUI application object and opens the display; false when no display
// can be opened.
bool start_gui()
{
    // The program name is all that wx and GTK get: the user gives no arguments.
    static char program_name[] = "vantaloo";
    static char* argv[] = {program_name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new App);  // wxEntryStart takes it over, wxEntryCleanup deletes it
    if (!wxEntryStart(argc, argv)) {
        error_line("Cannot start the GUI: no display can be opened");
        return false;
    }
    wxTheApp->CallOnInit();
    // GTK's start (GIO's sockets) sets SIGPIPE to ignored for the whole process, and
    // every program the GUI starts (the help browser) would inherit that: it is
    // caught again instead, which exec resets.
    ignore_writes_to_closed_pipes();
    return true;
}

// Tells the user why the program cannot go on: on standard error, and in a message
// box where there is a display to show it on.
void tell_user(const std::string& text, bool gui_running)
{
    error_line(text);
    if (gui_running)
        wxMessageBox(wxString::FromUTF8(text), "Vantaloo", wxOK | wxICON_ERROR);
}

// The program cannot start (another copy runs, its folder cannot be made): say why
// and end, touching nothing of another copy.
int refuse_to_start(const std::string& reason)
{
    const bool gui_running = start_gui();
    tell_user(reason, gui_running);
    if (gui_running)
        wxEntryCleanup();
    return 1;
}

// The input server cannot run at all: say why, then end the program as Exit does.
void give_up(const std::string& reason)
{
    tell_user(reason, true);
    if (tray_icon)
        tray_icon->on_exit();
}

// Runs the GUI until Exit; the input server is already running.
int run_gui()
{
    if (!start_gui())
        return 1;
    route_shutdown_requests(exit_from_shutdown_request);
    wxInitAllImageHandlers();

    tray_icon = new TaskBarIcon(queue, *desk);  // wx owns it: it leaves by Destroy at Exit
    desk->start_asking();
    client->watch([](const wxString& tooltip) {
        if (tray_icon)
            tray_icon->show_status(tooltip);
    }, give_up);
    if (!wxTaskBarIcon::IsAvailable()) {
        error_line("The desktop has no system tray: the settings window is shown instead, "
                   "and closing it ends Vantaloo");
        client->when_remote_control_settled([] {
            if (tray_icon)
                tray_icon->show_settings_without_tray();
        });
    }
    const int status = wxTheApp->OnRun();
    // Before the GUI goes: the keeper's timer and its news of the input server need it.
    client->finish();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}

}  // namespace

wxMenuItem* create_menu_item(wxMenu* menu, const wxString& label,
                             std::function<void(wxCommandEvent&)> handler)
{
    auto* item = new wxMenuItem(menu, wxID_ANY, label);
    menu->Bind(wxEVT_MENU, std::move(handler), item->GetId());
    menu->Append(item);
    return item;
}

TaskBarIcon::TaskBarIcon(SensitivitySink& queue, ControllerDesk& desk) : desk_(desk)
{
    set_icon(TRAY_ICON);
    frame = new MyFrame(queue, [this] { on_exit(); });  // a top-level window: wx owns it
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &TaskBarIcon::on_left_down, this);
}

TaskBarIcon::~TaskBarIcon()
{
    if (tray_icon == this)
        tray_icon = nullptr;
}

wxMenu* TaskBarIcon::CreatePopupMenu()
{
    auto* menu = new wxMenu;  // wx shows it and deletes it afterwards
    create_menu_item(menu, "Controllers...", [this](wxCommandEvent&) {
        if (frame)
            desk_.show_controllers_window();
    });
    create_menu_item(menu, "Exit", [this](wxCommandEvent&) { on_exit(); });
    return menu;
}

void TaskBarIcon::set_icon(const wxString& path)
{
    icon_ = load_icon(path);
    SetIcon(icon_, status_);
}

void TaskBarIcon::show_status(const wxString& tooltip)
{
    status_ = tooltip;
    SetIcon(icon_, tooltip);
    if (frame)
        frame->show_status(tooltip);
}

void TaskBarIcon::on_left_down(wxTaskBarIconEvent&)
{
    if (!frame)
        return;  // a click that waited behind Exit: there is no window any more
    frame->iconize();
    log_line("Tray icon was left-clicked.");
}

void TaskBarIcon::on_exit()
{
    if (!frame)
        return;  // Exit has run already; the icon is on its way out
    // The input server is asked to end; the main process collects it, after a grace,
    // once the main loop is over.
    client->request_end();
    desk_.close_windows();
    frame->end_with_program();
    frame = nullptr;
    // Not destroyed here: this may run from the icon's own menu.
    CallAfter([this] { Destroy(); });
}

void TaskBarIcon::show_settings_without_tray()
{
    if (!frame)
        return;  // Exit came first
    frame->close_ends_program = true;
    frame->add_status_bar(status_);
    frame->iconize();
}

int launch_main_process(bool in_user_folder)
{
    // Before anything reads a settings file.
    if (in_user_folder) {
        if (const auto failure = enter_user_folder())
            return refuse_to_start(*failure);
    }
    try {
        if (!claim_single_instance())
            return refuse_to_start("Vantaloo is already running.");
        desk.emplace();
        client.emplace(queue, *desk);
        client->start();
    } catch (const std::exception& error) {
        error_line(error.what());
        return 1;
    }
    try {
        const int status = run_gui();
        // A GUI that could not run leaves nobody to end the input server but us.
        client->finish();
        return status;
    } catch (const std::exception& error) {
        error_line(error.what());
        client->finish();
        return 1;
    }
}
