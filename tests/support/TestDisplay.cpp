#include "support/TestDisplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

TestDisplay::TestDisplay(WindowManager window_manager, const std::string& screen)
{
    // Xvfb writes the display number it picked on the given descriptor (its
    // standard output here) once it accepts connections.
    xvfb_ = std::make_unique<Subprocess>(std::vector<std::string>{
        "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (!eventually([&] { return !xvfb_->out_lines().empty(); }, 20000ms))
        throw std::runtime_error("Xvfb did not report its display number");
    name_ = ":" + xvfb_->out_lines().front();
    setenv("DISPLAY", name_.c_str(), 1);
    // An X session, whatever session the tests were started from.
    setenv("XDG_SESSION_TYPE", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);

    if (window_manager == WindowManager::icewm) {
        window_manager_ = std::make_unique<Subprocess>(std::vector<std::string>{"icewm"});
        // IceWM is ready once it owns the window-manager selection.
        if (!eventually([] {
                return capture_output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                           .find("window id") != std::string::npos;
            }, 20000ms))
            throw std::runtime_error("IceWM did not start");
    }
}

TestDisplay::~TestDisplay()
{
    window_manager_.reset();
    xvfb_.reset();
}
