#include "Input.h"

#include "Log.h"
#include "platform/linux/InputPortal.h"
#include "platform/linux/InputX11.h"

#include <cstdlib>
#include <string>

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A Wayland session, by what the session manager says, or else by a compositor
// being named. The X display that a Wayland session may offer as well (Xwayland)
// reaches only the programs that use it, not the desktop.
bool in_wayland_session()
{
    const std::string type = environment("XDG_SESSION_TYPE");
    if (!type.empty())
        return type == "wayland";
    return !environment("WAYLAND_DISPLAY").empty();
}

}  // namespace

std::unique_ptr<Input> make_platform_input()
{
    if (in_wayland_session()) {
        log_line("Input goes to the Wayland desktop through the desktop portal's remote-desktop session.");
        return std::make_unique<InputPortal>();
    }
    log_line("Input goes to the X display through the XTEST extension.");
    return std::make_unique<InputX11>();
}
