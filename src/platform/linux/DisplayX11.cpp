#include "DisplayX11.h"

#include "Input.h"

#include <cstdlib>
#include <map>
#include <mutex>

// Last: it defines macros named min and max, which the C++ headers would trip over.
#include <X11/Xlibint.h>

namespace {

// The open connections of this kind, for the process-wide handlers to tell them
// from the other connections of the process.
std::mutex registry_mutex;
std::map<Display*, DisplayX11*> registry;

XErrorHandler earlier_refusal_handler = nullptr;
XIOErrorHandler earlier_broken_handler = nullptr;

DisplayX11* registered(Display* display)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto found = registry.find(display);
    return found == registry.end() ? nullptr : found->second;
}

std::string describe(Display* display, const XErrorEvent& error)
{
    char text[256] = "";
    XGetErrorText(display, error.error_code, text, sizeof text);
    return std::string(text) + " (request " + std::to_string(error.request_code) + "." +
           std::to_string(error.minor_code) + ")";
}

std::string display_name_from_environment()
{
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

}  // namespace

DisplayX11::DisplayX11() : name_(display_name_from_environment())
{
    static std::once_flag handlers_installed;
    std::call_once(handlers_installed, [] {
        earlier_refusal_handler = XSetErrorHandler(&DisplayX11::on_refusal);
        earlier_broken_handler = XSetIOErrorHandler(&DisplayX11::on_connection_broken);
    });
    if (name_.empty())
        throw InputError("could not open the X display: DISPLAY is not set");
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
        throw InputError("could not open the X display \"" + name_ + "\"");
    XSetIOErrorExitHandler(display_, &DisplayX11::on_connection_lost, this);
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry[display_] = this;
}

DisplayX11::~DisplayX11()
{
    // Whatever the server still refuses is reported to this connection's own
    // handler, not to the process-wide default that would end the process.
    if (!lost_)
        XSync(display_, False);
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry.erase(display_);
    }
    // On a lost connection Xlib no longer talks to the server, so this only frees.
    XCloseDisplay(display_);
}

void DisplayX11::check_connected() const
{
    if (lost_)
        throw InputError("the connection to the X display \"" + name_ + "\" was lost");
}

void DisplayX11::sync(const std::string& what)
{
    check_connected();
    XSync(display_, False);
    check_connected();
    unconfirmed_.clear();
    throw_refusal(what);
}

void DisplayX11::flush(const std::string& what)
{
    check_connected();
    XFlush(display_);
    check_connected();
    // The server has answered up to this serial number: it will refuse none of those.
    const unsigned long answered = LastKnownRequestProcessed(display_);
    while (!unconfirmed_.empty() && unconfirmed_.front().last_request <= answered)
        unconfirmed_.pop_front();
    const unsigned long last_request = NextRequest(display_) - 1;
    if (last_request > answered)
        unconfirmed_.push_back({last_request, what});
    throw_refusal(what);
}

void DisplayX11::throw_refusal(const std::string& what_now)
{
    if (!refusal_)
        return;
    const std::string text = "the X server refused to " + (refusal_->what.empty() ? what_now : refusal_->what) +
                             ": " + refusal_->error;
    refusal_.reset();
    throw InputError(text);
}

int DisplayX11::on_refusal(Display* display, XErrorEvent* error)
{
    if (DisplayX11* connection = registered(display)) {
        if (connection->refusal_)
            return 0;
        Refusal refusal{"", describe(display, *error)};
        for (const Flushed& flushed : connection->unconfirmed_) {
            if (error->serial <= flushed.last_request) {
                refusal.what = flushed.what;
                break;
            }
        }
        connection->refusal_ = std::move(refusal);
        return 0;
    }
    return earlier_refusal_handler ? earlier_refusal_handler(display, error) : 0;
}

int DisplayX11::on_connection_broken(Display* display)
{
    // For a connection of this kind Xlib goes on to its exit handler, which returns.
    if (registered(display))
        return 0;
    return earlier_broken_handler ? earlier_broken_handler(display) : 0;
}

void DisplayX11::on_connection_lost(Display* display, void* self)
{
    static_cast<DisplayX11*>(self)->lost_ = true;
    // Xlib calls this with the display's user lock taken by this thread, which a
    // later XCloseDisplay from another thread would wait for forever; so it goes.
    XUnlockDisplay(display);
    // Xlib has also let go of the display's own lock, and the Xlib call that found the
    // connection broken lets go of it once more when this returns: taking it again
    // keeps the two in step, instead of unlocking a mutex that nobody holds.
    LockDisplay(display);
}
