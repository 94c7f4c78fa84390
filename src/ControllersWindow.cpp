#include "ControllersWindow.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int BORDER = 10;
const char* const TITLE = "New controller";
const char* const LIST_TITLE = "Controllers";

}  // namespace

ControllerPrompt::ControllerPrompt(const std::string& address, std::function<void(bool)> decide,
                                   std::function<void(const ControllerPrompt&, bool)> gone)
    : wxDialog(nullptr, wxID_ANY, TITLE, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP),
      address(address), decide_(std::move(decide)), gone_(std::move(gone)), expiry_(this)
{
    auto* text = new wxStaticText(this, wxID_ANY,
                                  wxString::FromUTF8("A controller at " + address + " wants to control this computer"));
    auto* allow = new wxButton(this, wxID_ANY, "&Allow");
    auto* refuse = new wxButton(this, wxID_ANY, "&Refuse");
    allow->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { answer(true); });
    refuse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { answer(false); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_once(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { close_once(); });

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(allow, 0, wxRIGHT, BORDER);
    buttons->Add(refuse);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 0, wxALL, BORDER);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, BORDER);
    SetSizerAndFit(column);
    refuse->SetFocus();
    expiry_.StartOnce(static_cast<int>(LIFETIME.count()));
}

ControllerPrompt::~ControllerPrompt()
{
    if (gone_)
        gone_(*this, decided_);
}

void ControllerPrompt::close_once()
{
    if (closing_)
        return;
    closing_ = true;
    expiry_.Stop();
    Destroy();
}

void ControllerPrompt::answer(bool allow)
{
    if (closing_)
        return;
    decided_ = true;
    decide_(allow);
    close_once();
}

ControllersWindow::ControllersWindow(const ControllerDecisions& decisions, Actions actions)
    : wxDialog(nullptr, wxID_ANY, LIST_TITLE), actions_(std::move(actions))
{
    list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(320, 160), 0, nullptr, wxLB_SINGLE);
    auto* remove = new wxButton(this, wxID_ANY, "&Remove");
    allow_everyone_ = new wxCheckBox(this, wxID_ANY, "&Allow every controller on this network without asking");
    auto* close = new wxButton(this, wxID_ANY, "&Close");
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { remove_selected(); });
    allow_everyone_->Bind(wxEVT_CHECKBOX,
                          [this](wxCommandEvent& event) { actions_.allow_everyone(event.IsChecked()); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_once(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_once(); });

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(list_, 1, wxEXPAND | wxRIGHT, BORDER);
    row->Add(remove, 0, wxALIGN_TOP);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, "Controllers allowed and refused:"), 0, wxALL, BORDER);
    column->Add(row, 1, wxEXPAND | wxLEFT | wxRIGHT, BORDER);
    column->Add(allow_everyone_, 0, wxALL, BORDER);
    column->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, BORDER);
    SetSizerAndFit(column);
    show_decisions(decisions);
    list_->SetFocus();
}

ControllersWindow::~ControllersWindow()
{
    if (actions_.gone)
        actions_.gone(*this);
}

void ControllersWindow::show_decisions(const ControllerDecisions& decisions)
{
    const int selected = list_->GetSelection();
    const std::string selected_address = selected == wxNOT_FOUND ? "" : addresses_[static_cast<size_t>(selected)];
    list_->Clear();
    addresses_.clear();
    for (const auto& [address, allowed] : decisions.allowed) {
        list_->Append(wxString::FromUTF8(controller_line(address, allowed)));
        addresses_.push_back(address);
        if (address == selected_address)
            list_->SetSelection(static_cast<int>(addresses_.size() - 1));
    }
    if (list_->GetSelection() == wxNOT_FOUND && !addresses_.empty())
        list_->SetSelection(0);
    allow_everyone_->SetValue(decisions.allow_everyone);
}

void ControllersWindow::close_once()
{
    if (closing_)
        return;
    closing_ = true;
    Destroy();
}

void ControllersWindow::remove_selected()
{
    const int selected = list_->GetSelection();
    if (selected != wxNOT_FOUND)
        actions_.remove(addresses_[static_cast<size_t>(selected)]);
}

std::string controller_line(const std::string& address, bool allowed)
{
    return address + "    " + (allowed ? "allowed" : "refused");
}
