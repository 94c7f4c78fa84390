#pragma once

#include "Input.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A facility that performs nothing and records every call in order, as text such as
// "move 2 -1", "click left", "press left", "scroll -1", "key_down a", "release_all".
// Receivers'
// logic is tested against it without a display. Key names listed in
// `failing_keys` make key_down and key_up throw, as a real backend may.
class InputRecording : public Input {
public:
    std::vector<std::string> calls() const;
    void clear();
    void fail_key(const std::string& name);
    // Makes moves throw a plain std::runtime_error with this text; empty: moves work.
    void fail_moves_with(const std::string& text);
    // As a real backend whose connection to the desktop broke.
    void lose_connection() { ++connections_lost_; }
    std::uint64_t connections_lost() override { return connections_lost_.load(); }

protected:
    void do_move(std::int64_t x, std::int64_t y) override;
    void do_click(Button button) override;
    void do_press_button(Button button) override;
    void do_release_button(Button button) override;
    void do_scroll(std::int64_t amount) override;
    void do_key_down(const std::string& name) override;
    void do_key_up(const std::string& name) override;
    void do_release_all() override;

private:
    void record(std::string call);
    void record_key(const char* what, const std::string& name);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> failing_keys_;
    std::string move_failure_;
    std::atomic<std::uint64_t> connections_lost_{0};
};
