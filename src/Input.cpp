#include "Input.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<double> pause_seconds{0.005};
// The action pauses that this thread has taken, as meant: see RequestPace.
thread_local std::chrono::nanoseconds pauses_taken{0};

// Runs one backend operation, then the action pause, whether it succeeded or threw.
template <typename Operation>
void paced(Operation&& operation)
{
    struct PauseAfter {
        ~PauseAfter()
        {
            const auto pause =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(pause_seconds.load()));
            if (pause.count() > 0) {
                std::this_thread::sleep_for(pause);
                pauses_taken += pause;
            }
        }
    } pause_after;
    operation();
}

}  // namespace

void set_action_pause(double seconds) { pause_seconds.store(seconds); }

void Input::move(std::int64_t x, std::int64_t y) { paced([&] { do_move(x, y); }); }
void Input::click(Button button) { paced([&] { do_click(button); }); }
void Input::press(Button button) { paced([&] { do_press_button(button); }); }
void Input::release(Button button) { paced([&] { do_release_button(button); }); }
void Input::scroll(std::int64_t amount) { paced([&] { do_scroll(amount); }); }
void Input::key_down(const std::string& name) { paced([&] { do_key_down(name); }); }
void Input::key_up(const std::string& name) { paced([&] { do_key_up(name); }); }
void Input::release_all() { do_release_all(); }

void Input::watch_remote_control(std::function<void(const std::string&)> on_change) { on_change(""); }

RequestPace::RequestPace(std::chrono::nanoseconds sleep)
    : arrival_(std::chrono::steady_clock::now()), sleep_(sleep), pauses_before_(pauses_taken)
{
}

void RequestPace::finish() const
{
    std::this_thread::sleep_until(arrival_ + sleep_ + (pauses_taken - pauses_before_));
}
