#include "ControllerDesk.h"

#include "ControllersWindow.h"
#include "Log.h"
#include "Settings.h"

#include <wx/app.h>

ControllerDesk::ControllerDesk() : decisions_(load_controllers()) {}

ControllerDesk::~ControllerDesk() { link_.reset(); }

void ControllerDesk::connect(std::unique_ptr<ApprovalLinkToServer> link)
{
    link_ = std::move(link);
    if (!link_)
        return;
    link_->send(decisions_);
    if (asking_)
        listen();
}

void ControllerDesk::start_asking()
{
    asking_ = true;
    if (link_)
        listen();
}

void ControllerDesk::listen()
{
    // The link's thread only hands the address over; the GUI thread asks.
    link_->listen([this](const std::string& address) {
        wxTheApp->CallAfter([this, address] { ask_user(address); });
    });
}

void ControllerDesk::ask_user(const std::string& address)
{
    if (!asking_ || !is_controller_address(address) || decisions_.standing(address) != Standing::unknown ||
        prompts_.count(address))
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto quiet = quiet_until_.find(address);
    if (quiet != quiet_until_.end()) {
        if (now < quiet->second)
            return;
        quiet_until_.erase(quiet);
    }
    if (prompts_.size() >= MOST_OPEN_PROMPTS) {
        log_line("Not asking about the controller at " + address + " now: " +
                 std::to_string(MOST_OPEN_PROMPTS) + " questions are open");
        return;
    }
    log_line("Asking the user about the controller at " + address);
    auto* prompt = new ControllerPrompt(  // a top-level window: wx owns it
        address, [this, address](bool allow) { decide(address, allow); },
        [this](const ControllerPrompt& gone, bool decided) { prompt_gone(gone, decided); });
    prompts_[address] = prompt;
    prompt->Show();
}

void ControllerDesk::prompt_gone(const ControllerPrompt& prompt, bool decided)
{
    const auto found = prompts_.find(prompt.address);
    if (found == prompts_.end() || found->second != &prompt)
        return;
    prompts_.erase(found);
    if (!decided && asking_) {
        log_line("The question about the controller at " + prompt.address + " went without a decision");
        quiet_until_[prompt.address] = std::chrono::steady_clock::now() + QUIET_AFTER_UNANSWERED;
    }
}

void ControllerDesk::decide(const std::string& address, bool allow)
{
    log_line("The controller at " + address + (allow ? " is allowed" : " is refused"));
    ControllerDecisions next = decisions_;
    next.allowed[address] = allow;
    apply(std::move(next));
}

void ControllerDesk::remove(const std::string& address)
{
    log_line("The controller at " + address + " is removed");
    ControllerDecisions next = decisions_;
    next.allowed.erase(address);
    quiet_until_.erase(address);
    apply(std::move(next));
}

void ControllerDesk::allow_everyone(bool allow)
{
    log_line(allow ? "Every controller that is not refused is allowed" : "Controllers are asked about again");
    ControllerDecisions next = decisions_;
    next.allow_everyone = allow;
    apply(std::move(next));
}

void ControllerDesk::apply(ControllerDecisions next)
{
    decisions_ = std::move(next);
    // The input server first: a controller waiting for this decision is not kept
    // waiting for the disk.
    if (link_)
        link_->send(decisions_);
    if (window_)
        window_->show_decisions(decisions_);
    for (const auto& [address, prompt] : prompts_)
        if (decisions_.standing(address) != Standing::unknown)
            prompt->close_once();
    try {
        store_controllers(decisions_);
    } catch (const SettingsError& error) {
        error_line(std::string(error.what()) + "; the decision holds until Vantaloo ends");
    }
}

void ControllerDesk::show_controllers_window()
{
    if (window_ && !window_->closing()) {
        window_->Raise();
        return;
    }
    ControllersWindow::Actions actions;
    actions.remove = [this](const std::string& address) { remove(address); };
    actions.allow_everyone = [this](bool allow) { allow_everyone(allow); };
    actions.gone = [this](const ControllersWindow& gone) {
        if (window_ == &gone)
            window_ = nullptr;
    };
    window_ = new ControllersWindow(decisions_, std::move(actions));  // a top-level window: wx owns it
    window_->Show();
}

void ControllerDesk::close_windows()
{
    asking_ = false;
    for (const auto& [address, prompt] : prompts_)
        prompt->close_once();
    if (window_)
        window_->close_once();
}
