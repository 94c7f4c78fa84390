#pragma once

#include "support/Eventually.h"
#include "support/Subprocess.h"

#include <chrono>
#include <string>
#include <vector>

// The user at the test's X server, played by xdotool: keys, clicks and the windows on
// the screen. Wine's windows are X windows too, so this drives the Windows program as
// well, but for activation: wine's windows take the focus from a click.

inline void xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    capture_output(arguments);
}

// The visible windows whose title is exactly `title`.
inline std::vector<std::string> windows_named(const std::string& title)
{
    return words(capture_output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
}

inline int pointer_x()
{
    const std::string location = capture_output({"xdotool", "getmouselocation"});
    return std::stoi(location.substr(location.find("x:") + 2));
}

// Waits for a visible window titled `title` and gives the first; empty when none came.
inline std::string window_named(const std::string& title, std::chrono::milliseconds patience)
{
    std::vector<std::string> found;
    eventually([&] { return !(found = windows_named(title)).empty(); }, patience);
    return found.empty() ? "" : found.front();
}

// Activates `window` and presses a key in it, such as a button's mnemonic ("alt+a").
inline void press(const std::string& window, const std::string& key)
{
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", key});
}
