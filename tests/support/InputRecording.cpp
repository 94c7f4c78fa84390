/*
 * Turns each input call into one text line appended under `mutex_`, and `calls()` returns a copy
 * of those lines so a test can read them while another thread records. Failures set up with
 * `fail_key` or `fail_moves_with` are checked before recording, so a call that throws leaves no
 * entry.
 */
#include "support/InputRecording.h"

#include "Escaping.h"

#include <stdexcept>

namespace {

// Any button other than left is named "right".
const char* button_name(Button button) { return button == Button::left ? "left" : "right"; }

}  // namespace

std::vector<std::string> InputRecording::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void InputRecording::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void InputRecording::fail_key(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failing_keys_.insert(name);
}

void InputRecording::record(std::string call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

void InputRecording::record_key(const char* what, const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failing_keys_.count(name))
            throw InputError(std::string(what) + " failed for key " + quoted_bytes(name));
    }
    record(std::string(what) + " " + name);
}

void InputRecording::fail_moves_with(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    move_failure_ = text;
}

void InputRecording::do_move(std::int64_t x, std::int64_t y)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!move_failure_.empty())
            throw std::runtime_error(move_failure_);
    }
    record("move " + std::to_string(x) + " " + std::to_string(y));
}

void InputRecording::do_click(Button button) { record(std::string("click ") + button_name(button)); }
void InputRecording::do_press_button(Button button) { record(std::string("press ") + button_name(button)); }
void InputRecording::do_release_button(Button button) { record(std::string("release ") + button_name(button)); }
void InputRecording::do_scroll(std::int64_t amount) { record("scroll " + std::to_string(amount)); }
void InputRecording::do_key_down(const std::string& name) { record_key("key_down", name); }
void InputRecording::do_key_up(const std::string& name) { record_key("key_up", name); }
void InputRecording::do_release_all() { record("release_all"); }
