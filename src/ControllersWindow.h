#pragma once

#include "Controllers.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The two windows in which the user decides about controllers. Both are modeless, so
// the main loop (and Exit) never waits inside them; each tells its owner when it goes.

// "A controller at 192.168.1.23 wants to control this computer", with "Allow" and
// "Refuse". "Refuse" has the focus, so a stray Return lets nobody in. The prompt goes
// without a decision when it is closed or when LIFETIME has passed.
class ControllerPrompt : public wxDialog {
public:
    static constexpr std::chrono::milliseconds LIFETIME{60000};

    // `decide` gets true for "Allow", false for "Refuse"; `gone` runs when the prompt
    // goes by whatever road, with whether the user decided.
    ControllerPrompt(const std::string& address, std::function<void(bool allow)> decide,
                     std::function<void(const ControllerPrompt&, bool decided)> gone);
    ~ControllerPrompt() override;

    // Lets the window go, once however often it is asked to; it is deleted later.
    void close_once();
    bool closing() const { return closing_; }

    const std::string address;

private:
    void answer(bool allow);

    std::function<void(bool)> decide_;
    std::function<void(const ControllerPrompt&, bool)> gone_;
    bool decided_ = false;
    bool closing_ = false;
    wxTimer expiry_;
};

// "Controllers": the allowed and refused addresses, a "Remove" button for the one
// selected, and "Allow every controller on this network without asking".
class ControllersWindow : public wxDialog {
public:
    struct Actions {
        std::function<void(const std::string& address)> remove;
        std::function<void(bool)> allow_everyone;
        std::function<void(const ControllersWindow&)> gone;
    };

    ControllersWindow(const ControllerDecisions& decisions, Actions actions);
    ~ControllersWindow() override;

    // Shows `decisions`, keeping the selection where the address is still listed.
    void show_decisions(const ControllerDecisions& decisions);
    // Lets the window go, once however often it is asked to; it is deleted later.
    void close_once();
    bool closing() const { return closing_; }

private:
    void remove_selected();

    Actions actions_;
    wxListBox* list_;
    wxCheckBox* allow_everyone_;
    // The address of each line of the list.
    std::vector<std::string> addresses_;
    bool closing_ = false;
};

// A line of the list: "192.168.1.23    allowed".
std::string controller_line(const std::string& address, bool allowed);
