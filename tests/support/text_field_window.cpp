// A window with one GTK text field, for typing tests. It prints "focused" once the
// field has the keyboard focus and "text:" followed by the field's whole text (UTF-8)
// after every change, so a test reads back exactly what the field holds.
#include <wx/wx.h>

#include <iostream>

namespace {

void print_line(const wxString& line)
{
    std::cout << line.utf8_string() << std::endl;
}

}  // namespace

class TextFieldWindow : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Typing target");
        auto* field = new wxTextCtrl(frame, wxID_ANY);
        field->Bind(wxEVT_SET_FOCUS, [](wxFocusEvent& event) {
            print_line("focused");
            event.Skip();
        });
        field->Bind(wxEVT_TEXT, [field](wxCommandEvent&) { print_line("text:" + field->GetValue()); });
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(field, 0, wxEXPAND | wxALL, 8);
        frame->SetSizerAndFit(sizer);
        frame->SetSize(400, 100);
        frame->Show();
        frame->Raise();
        field->SetFocus();
        return true;
    }
};

wxIMPLEMENT_APP(TextFieldWindow);
