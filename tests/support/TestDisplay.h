#pragma once

#include "support/Subprocess.h"

#include <memory>
#include <string>

// A throwaway X server (Xvfb) for one test program, optionally with IceWM as window
// manager and tray host. It sets DISPLAY for this process and everything it starts,
// and ends the servers it started, by their PIDs, when it goes.
class TestDisplay {
public:
    enum class WindowManager { none, icewm };

    explicit TestDisplay(WindowManager window_manager = WindowManager::none,
                         const std::string& screen = "1280x1024x24");
    ~TestDisplay();

    const std::string& name() const { return name_; }

private:
    std::unique_ptr<Subprocess> xvfb_;
    std::unique_ptr<Subprocess> window_manager_;
    std::string name_;
};
