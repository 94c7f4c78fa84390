// What a key costs through the X11 input facility: key down and key up of a plain
// ASCII character against a character that the layout lacks (typed on a spare key
// code, which stays mapped until the focused client has handled the key), on a
// private Xvfb. It prints the medians and their ratios.
#include "Input.h"
#include "support/TestDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A focused window whose client answers _NET_WM_PING at once, as an idle GTK
// client does within a few milliseconds.
class PingAnsweringWindow {
public:
    PingAnsweringWindow() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            throw std::runtime_error("cannot open the display");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 100, 0, 0, 0);
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        XSetWMProtocols(display_, window_, &ping_, 1);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        answering_ = std::thread([this] { answer_pings(); });
    }

    ~PingAnsweringWindow()
    {
        stop_ = true;
        answering_.join();
        XCloseDisplay(display_);
    }

private:
    void answer_pings()
    {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping_) {
                    event.xclient.window = DefaultRootWindow(display_);
                    XSendEvent(display_, event.xclient.window, False,
                               SubstructureNotifyMask | SubstructureRedirectMask, &event);
                    XFlush(display_);
                }
            }
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            poll(&readable, 1, 10);
        }
    }

    Display* display_;
    Window window_ = 0;
    Atom ping_ = 0;
    std::atomic<bool> stop_{false};
    std::thread answering_;
};

double key_down_and_up_ms(Input& input, const std::string& name)
{
    const auto start = std::chrono::steady_clock::now();
    input.key_down(name);
    input.key_up(name);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Medians of "a" and "€", measured in turn so that both see the same conditions.
std::pair<double, double> median_ascii_and_lacking_ms(Input& input, int samples)
{
    std::vector<double> ascii, lacking;
    for (int sample = 0; sample < samples; ++sample) {
        ascii.push_back(key_down_and_up_ms(input, "a"));
        lacking.push_back(key_down_and_up_ms(input, "€"));
    }
    return {median(ascii), median(lacking)};
}

}  // namespace

int main()
{
    TestDisplay display;
    set_action_pause(0);  // the facility's own cost, without the fixed pause after each call
    std::unique_ptr<Input> input = make_platform_input();
    key_down_and_up_ms(*input, "a");  // connects and reads the layout

    // No window has the focus yet: nobody can be pinged, so the fixed wait applies.
    const auto [ascii_unpinged, lacking_unpinged] = median_ascii_and_lacking_ms(*input, 50);
    PingAnsweringWindow window;
    const auto [ascii, lacking] = median_ascii_and_lacking_ms(*input, 500);

    std::printf("key down + up, median, action pause 0\n");
    std::printf("focused client answers pings (500 samples each):\n");
    std::printf("  ASCII \"a\": %.3f ms, \"€\" on a spare code: %.3f ms, ratio lacking / ASCII: %.1f\n",
                ascii, lacking, lacking / ascii);
    std::printf("no client to ping, fixed wait before the spare code is cleared (50 samples each):\n");
    std::printf("  ASCII \"a\": %.3f ms, \"€\" on a spare code: %.3f ms, ratio lacking / ASCII: %.1f\n",
                ascii_unpinged, lacking_unpinged, lacking_unpinged / ascii_unpinged);
    return 0;
}
