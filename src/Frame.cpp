#include "Frame.h"

#include "DataFiles.h"
#include "Log.h"
#include "Pictures.h"
#include "Settings.h"
#include "SettingsFilesPlatform.h"
#include "Text.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <exception>

namespace {

constexpr const char* TRAY_ICON = "icon.png";
constexpr const char* HEADER_PICTURE = "header.png";
constexpr const char* UNBOUND_ELEMENT = "~\n";

// The size of the plain header that stands in when the picture cannot be read: that
// of the shipped one.
const wxSize HEADER_SIZE(400, 80);

constexpr int WINDOW_FONT_POINTS = 10;
constexpr int CAPTION_FONT_POINTS = 12;

// Rows of the grid that are not given by a binding block.
constexpr int HEADER_ROW = 0;
constexpr int SENSITIVITY_TEXT_ROW = 3;
constexpr int SLIDER_ROW = 4;
constexpr int FIRST_BLOCK_ROW = 5;
constexpr int ROWS_PER_BLOCK = 3;  // caption, path label, separator
constexpr int BUTTONS_ROW = 23;

constexpr int VERTICAL_GAP = 15;
constexpr int HORIZONTAL_GAP = 20;
constexpr int GROWABLE_COLUMN = 2;
constexpr int SCROLL_STEP = 10;
constexpr int LAST_COLUMN = 4;
const wxGBSpan FULL_WIDTH(1, 5);
const wxGBSpan MIDDLE_COLUMNS(1, 3);

wxFont swiss_font(int points)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
}

// Byte by byte: a stored path that is not valid text keeps its bytes.
std::string stripped(const std::string& text) { return std::string(strip(text)); }

wxString label_text(const std::string& element) { return wxString::FromUTF8(displayable_text(element)); }

// The label shows the element unaltered, line end included, until a Browse. It keeps
// the size it has now: a long path chosen later is shortened in the middle instead of
// pushing the "Browse..." buttons out of the window, which does not grow.
wxStaticText* create_path_label(wxPanel* panel, const std::string& element)
{
    auto* label = new wxStaticText(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                   wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    label->SetLabelText(label_text(element));
    label->SetMinSize(label->GetBestSize());
    return label;
}

// A failure inside a GUI handler ends that handler only: its text goes to standard
// error and the window carries on with what the handler had already changed.
template <typename Body>
void reporting_failure(Body body)
{
    try {
        body();
    } catch (const std::exception& error) {
        error_line(error.what());
    }
}

}  // namespace

MyFrame::MyFrame(SensitivitySink& queue, std::function<void()> exit_program)
    : wxFrame(nullptr, wxID_ANY, "Quorvel"), queue(queue), exit_program_(std::move(exit_program))
{
    SetIcon(load_icon(TRAY_ICON));
    SetFont(swiss_font(WINDOW_FONT_POINTS));
    Bind(wxEVT_CLOSE_WINDOW, &MyFrame::on_close, this);

    LoadedSettings settings = load_settings();
    paths = std::move(settings.paths);
    slider = std::move(settings.slider);
    sensitivity = settings.sensitivity;
    queue.put(sensitivity);

    panel = new wxScrolledWindow(this);
    sizer = new wxGridBagSizer(VERTICAL_GAP, HORIZONTAL_GAP);
    for (int slot = 0; slot < BINDING_SLOTS; ++slot) {
        if (static_cast<size_t>(slot) < paths.size())
            log_line(paths[slot]);
        else
            paths.push_back(UNBOUND_ELEMENT);
        path_labels.push_back(create_path_label(panel, paths[slot]));
    }
    InitUI();
    SetAutoLayout(true);
}

void MyFrame::InitUI()
{
    // The grid-bag sizer of wx 3.2 accepts wxEXPAND together with wxALIGN_CENTER: the
    // item fills the row and the picture is drawn centred within it.
    auto* header = new wxStaticBitmap(panel, wxID_ANY, load_picture(HEADER_PICTURE, HEADER_SIZE));
    sizer->Add(header, wxGBPosition(HEADER_ROW, 0), FULL_WIDTH,
               wxTOP | wxRIGHT | wxALIGN_CENTER | wxEXPAND, 0);

    auto* sensitivity_text = new wxStaticText(panel, wxID_ANY, "Mouse Sensitivity",
                                              wxDefaultPosition, wxDefaultSize, wxALIGN_CENTER);
    sizer->Add(sensitivity_text, wxGBPosition(SENSITIVITY_TEXT_ROW, 1), MIDDLE_COLUMNS,
               wxEXPAND | wxRIGHT, 10);

    sld = new wxSlider(panel, wxID_ANY, sensitivity, MIN_SENSITIVITY, MAX_SENSITIVITY,
                       wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL | wxSL_LABELS);
    sld->Bind(wxEVT_SLIDER, &MyFrame::slider_scroll, this);
    sizer->Add(sld, wxGBPosition(SLIDER_ROW, 1), MIDDLE_COLUMNS, wxEXPAND | wxRIGHT, 10);

    for (int slot = 0; slot < BINDING_SLOTS; ++slot) {
        const int caption_row = FIRST_BLOCK_ROW + slot * ROWS_PER_BLOCK;
        create_browse(slot, wxString(static_cast<char>('A' + slot)), caption_row);
        if (slot + 1 < BINDING_SLOTS)
            sizer->Add(new wxStaticLine(panel), wxGBPosition(caption_row + 2, 0), FULL_WIDTH,
                       wxEXPAND | wxBOTTOM, 10);
    }

    auto* help_button = new wxButton(panel, wxID_ANY, "Help");
    help_button->Bind(wxEVT_BUTTON, &MyFrame::help, this);
    sizer->Add(help_button, wxGBPosition(BUTTONS_ROW, 0), wxDefaultSpan, wxLEFT, 10);

    // The window's own Exit is the tray menu's Exit: it ends the whole program.
    auto* exit_button = new wxButton(panel, wxID_ANY, "Exit");
    exit_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { exit_program_(); });
    sizer->Add(exit_button, wxGBPosition(BUTTONS_ROW, LAST_COLUMN), wxDefaultSpan,
               wxBOTTOM | wxRIGHT, 10);

    sizer->AddGrowableCol(GROWABLE_COLUMN);
    panel->SetSizer(sizer);
    sizer->Fit(this);
    fit_into_work_area();
}

void MyFrame::fit_into_work_area()
{
    // The content scrolls vertically wherever the window is shorter than the grid.
    panel->SetScrollRate(0, SCROLL_STEP);
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect work_area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display))
                                 .GetClientArea();
    const wxSize fitted = GetSize();
    if (fitted.GetHeight() <= work_area.GetHeight())
        return;
    // Narrower by the scroll bar, the grid would squeeze its columns.
    const int scroll_bar_width = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    SetSize(fitted.GetWidth() + std::max(scroll_bar_width, 0), work_area.GetHeight());
}

void MyFrame::add_status_bar(const wxString& status)
{
    CreateStatusBar();
    SetStatusText(status);
    sizer->Fit(this);
    fit_into_work_area();
}

void MyFrame::show_status(const wxString& status)
{
    if (GetStatusBar())
        SetStatusText(status);
}

void MyFrame::create_browse(int num, const wxString& num_str, int grid_index)
{
    auto* caption = new wxStaticText(panel, wxID_ANY, "Custom Key " + num_str + " Binding :");
    caption->SetFont(swiss_font(CAPTION_FONT_POINTS));
    // GTK reports the caption's size in the old font until the new one has been applied
    // on screen; measured with its own font, the grid fits it from the start.
    caption->SetMinSize(caption->GetTextExtent(caption->GetLabelText()));
    sizer->Add(caption, wxGBPosition(grid_index, 1), MIDDLE_COLUMNS, wxTOP | wxEXPAND, 5);
    sizer->Add(path_labels[num], wxGBPosition(grid_index + 1, 1), MIDDLE_COLUMNS,
               wxTOP | wxEXPAND, 5);

    auto* browse_button = new wxButton(panel, wxID_ANY, "Browse...");
    browse_button->Bind(wxEVT_BUTTON, [this, num](wxCommandEvent& event) { browse(event, num); });
    sizer->Add(browse_button, wxGBPosition(grid_index + 1, LAST_COLUMN), wxDefaultSpan,
               wxTOP | wxRIGHT, 5);
}

void MyFrame::iconize()
{
    if (IsIconized() || !IsShown()) {
        Iconize(false);
        Show();
        Raise();
    } else {
        Iconize(true);
        Hide();
    }
}

void MyFrame::on_close(wxCloseEvent&)
{
    // The event is not skipped: no close request ever destroys the window.
    if (close_ends_program)
        exit_program_();
    else
        Hide();
}

void MyFrame::browse(wxCommandEvent&, int num)
{
    reporting_failure([&] {
        const wxString chosen_path = read_path();
        if (exit_requested_) {
            // Exit came while the dialog was open and waits for it to be gone.
            Destroy();
            return;
        }
        std::string chosen;
        try {
            chosen = storable_path(stored_path_bytes(chosen_path));
        } catch (const SettingsError& refusal) {
            // Seen where the user looks; the binding and the file stay as they are.
            path_labels[num]->SetLabelText(wxString::FromUTF8(refusal.what()));
            throw;
        }
        std::string& element = paths[num];
        element = (chosen.empty() ? stripped(element) : chosen) + "\n";
        path_labels[num]->SetLabelText(label_text(stripped(element)));
        redraw_rewrite();
    });
}

wxString MyFrame::read_path()
{
    wxFileDialog dialog(this, "Open", "", "", PROGRAM_WILDCARD, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    open_dialog_ = &dialog;
    const int answer = dialog.ShowModal();
    open_dialog_ = nullptr;
    // The GTK dialog still gives the file or folder that was selected when the user
    // cancelled, so the answer decides whether there is a path.
    if (answer != wxID_OK)
        return "";
    return dialog.GetPath();
}

void MyFrame::end_with_program()
{
    if (!open_dialog_) {
        Destroy();
        return;
    }
    // The dialog lives in browse, which the dialog's own event loop runs under: the
    // window goes once that loop has returned (browse destroys it then), never under it.
    exit_requested_ = true;
    open_dialog_->EndModal(wxID_CANCEL);
}

void MyFrame::redraw_rewrite()
{
    sizer->Layout();
    write_bindings(paths);
}

void MyFrame::slider_scroll(wxCommandEvent&)
{
    reporting_failure([&] {
        // Only a stored value reaches the mouse receiver: the file and the mouse never
        // disagree.
        SettingsFileWriter sensitivity_file(SENSITIVITY_FILE);
        const int value = sld->GetValue();
        sensitivity_file.commit(sensitivity_text(value));
        queue.put(value);
    });
}

void MyFrame::help(wxCommandEvent&)
{
    reporting_failure([] { wxLaunchDefaultBrowser(help_page_address()); });
}
