// What one pointer move costs through the Wayland input facility (a call to the
// desktop portal, which passes it on to the compositor) against the X11 facility (a
// request to a private Xvfb), both with the action pause at 0. It prints the medians,
// the 90th percentiles and their ratios.
#include "Input.h"

#include "support/Subprocess.h"
#include "support/TestDisplay.h"
#include "support/WaylandDesktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SAMPLES = 1000;
constexpr auto CONSENT_LIMIT = 60000ms;

struct Figures {
    double median_us;
    double p90_us;
};

// Moves there and back, one pixel at a time, so the pointer stays where it is.
Figures one_pixel_moves(Input& input)
{
    std::vector<double> micros;
    for (int sample = 0; sample < SAMPLES; ++sample) {
        const int step = sample % 2 ? -1 : 1;
        const auto start = Clock::now();
        input.move(step, step);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 9 / 10]};
}

Figures through_x11()
{
    const TestDisplay display;
    setenv("XDG_SESSION_TYPE", "x11", 1);
    const std::unique_ptr<Input> input = make_platform_input();
    input->move(0, 0);  // connects
    return one_pixel_moves(*input);
}

// The facility's wait for the user's consent is over: a move works.
bool allowed(Input& input)
{
    try {
        input.move(0, 0);
        return true;
    } catch (const InputError&) {
        return false;
    }
}

Figures through_portal()
{
    WaylandDesktop desktop;
    CompositorKeyboard keyboard(desktop);
    // The dialog has the keyboard once this window has lost it.
    Subprocess recorder({WAYLAND_RECORDER}, {{"GDK_BACKEND", "wayland"}});
    if (!recorder.wait_for_line("focus in", CONSENT_LIMIT))
        throw std::runtime_error("the recorder window did not get the keyboard focus");
    const std::unique_ptr<Input> input = make_platform_input();
    if (!recorder.wait_for_line("focus out", CONSENT_LIMIT))
        throw std::runtime_error("the desktop portal's dialog did not come up");
    if (!answer_consent_dialog(keyboard, ALLOW_REMOTE_CONTROL, [&] { return allowed(*input); }, CONSENT_LIMIT))
        throw std::runtime_error("the desktop portal's dialog was not answered");
    return one_pixel_moves(*input);
}

}  // namespace

int main()
{
    set_action_pause(0);  // the facility's own cost, without the fixed pause after each call
    const Figures x11 = through_x11();
    const Figures portal = through_portal();
    std::printf("one pointer move, action pause 0 (%d samples each)\n", SAMPLES);
    std::printf("  X11 (XTEST, Xvfb):                 median %.1f us, 90th percentile %.1f us\n", x11.median_us,
                x11.p90_us);
    std::printf("  Wayland (desktop portal, mutter):  median %.1f us, 90th percentile %.1f us\n", portal.median_us,
                portal.p90_us);
    std::printf("  ratio Wayland / X11: median %.1f, 90th percentile %.1f\n", portal.median_us / x11.median_us,
                portal.p90_us / x11.p90_us);
}
