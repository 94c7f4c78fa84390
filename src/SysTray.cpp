#include "SysTray.h"

#include "Log.h"
#include "Pictures.h"
#include "Process.h"
#include "ShutdownRequests.h"

#include <wx/app.h>
#include <wx/init.h>

#include <exception>
#include <memory>
#include <optional>

namespace {

// The launch state of the main process. The queue's write end stays open for the
// life of the process: the input server ends itself when it closes.
std::optional<SensitivityQueueWriter> queue;
std::optional<InputServerProcess> client;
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

// Runs the GUI until Exit; the input server is already running.
int run_gui()
{
    // The program name is all that wx and GTK get: the user gives no arguments.
    char program_name[] = "vantaloo";
    char* argv[] = {program_name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new App);  // wxEntryStart takes it over, wxEntryCleanup deletes it
    if (!wxEntryStart(argc, argv)) {
        error_line("Cannot start the GUI: no display can be opened");
        return 1;
    }
    wxTheApp->CallOnInit();
    route_shutdown_requests(exit_from_shutdown_request);
    wxInitAllImageHandlers();

    tray_icon = new TaskBarIcon(*queue);  // wx owns it: it leaves by Destroy at Exit
    if (!wxTaskBarIcon::IsAvailable()) {
        error_line("The desktop has no system tray: the settings window is shown instead, "
                   "and closing it ends Vantaloo");
        tray_icon->show_settings_without_tray();
    }
    const int status = wxTheApp->OnRun();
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

TaskBarIcon::TaskBarIcon(SensitivitySink& queue)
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
    create_menu_item(menu, "Exit", [this](wxCommandEvent&) { on_exit(); });
    return menu;
}

void TaskBarIcon::set_icon(const wxString& path)
{
    SetIcon(load_icon(path), TRAY_TOOLTIP);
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
    client->kill();
    frame->end_with_program();
    frame = nullptr;
    // Not destroyed here: this may run from the icon's own menu.
    CallAfter([this] { Destroy(); });
}

void TaskBarIcon::show_settings_without_tray()
{
    frame->close_ends_program = true;
    frame->iconize();
}

int launch_main_process()
{
    try {
        const Pipe pipe = make_pipe();
        queue.emplace(pipe.write_end);
        client.emplace(pipe.read_end);
        client->start();
        close_pipe(pipe.read_end);
        // Only now: an ignored signal stays ignored in a started process, and the input
        // server and the programs it starts keep the usual behaviour.
        ignore_writes_to_closed_pipes();
    } catch (const std::exception& error) {
        error_line(error.what());
        return 1;
    }
    try {
        const int status = run_gui();
        // A GUI that could not run leaves nobody to end the input server but us.
        if (status != 0)
            client->kill();
        return status;
    } catch (const std::exception& error) {
        error_line(error.what());
        client->kill();
        return 1;
    }
}
