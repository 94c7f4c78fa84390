/*
 * Builds a private GNOME Wayland session step by step: a runtime folder, the environment, a bus
 * daemon, a test connection to it, PipeWire, then the headless compositor, each awaited by a sign
 * of readiness before the next. Teardown ends the bus's other processes by PID, then stops the
 * compositor, PipeWire, the connection and the daemon in that order. CompositorKeyboard opens its
 * own connection and a compositor remote-desktop session, sending kernel keycodes through it, and
 * answer_consent_dialog repeats chords on it until a test's condition holds.
 */
#include "support/WaylandDesktop.h"

#include "platform/linux/DBusCalls.h"

#include <linux/input-event-codes.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

const char* const WAYLAND_NAME = "wayland-vantaloo";
const DBusObject BUS{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"};
const char* const COMPOSITOR_REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop";

std::string fresh_runtime_dir()
{
    // mkdtemp replaces the XXXXXX in place, so the string's own buffer becomes the folder's name;
    // the folder is made with mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantaloo-wayland-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a runtime folder for the Wayland desktop");
    return pattern;
}

bool name_has_owner(GDBusConnection* bus, const char* name)
{
    gboolean owned = FALSE;
    g_variant_get(call_method(bus, BUS, "NameHasOwner", g_variant_new("(s)", name)).get(), "(b)", &owned);
    return owned;
}

// Whether the process has ended; one that has become a zombie has, whoever reaps it.
bool process_ended(pid_t pid)
{
    // Signal 0 only probes; ESRCH means no such process. A zombie still passes this probe, so
    // /proc decides.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // The third field of the stat file is the state; a file that cannot be read means the process
    // is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    return !stat || state == "Z";
}

// SIGTERM first; whatever still runs after five seconds gets SIGKILL from the Subprocess
// destructor on reset.
void stop(std::unique_ptr<Subprocess>& process)
{
    if (!process)
        return;
    process->kill_now(SIGTERM);
    process->wait_exit(5000ms);
    process.reset();
}

}  // namespace

// runtime_dir_ is declared before bus_address_, so it is set when the address is built from it.
WaylandDesktop::WaylandDesktop()
    : runtime_dir_(fresh_runtime_dir()), bus_address_("unix:path=" + runtime_dir_ + "/bus")
{
    // Everything started from here on, the bus's own services included, belongs to
    // this desktop.
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", WAYLAND_NAME, 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("DISPLAY");
    // Set before anything starts, so the programs started from here on and the services the bus
    // starts all find this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);

    // The bus prints its address once it accepts connections.
    bus_daemon_ = std::make_unique<Subprocess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus_address_, "--print-address=1"});
    if (!eventually([&] { return !bus_daemon_->out_lines().empty(); }, 20000ms))
        throw std::runtime_error("the session bus did not start");
    bus_ = connect_to_session_bus(bus_address_);

    pipewire_ = std::make_unique<Subprocess>(std::vector<std::string>{"pipewire"});
    // PipeWire's socket in the runtime folder shows it accepts clients.
    if (!eventually([&] { return std::filesystem::exists(runtime_dir_ + "/pipewire-0"); }, 20000ms))
        throw std::runtime_error("PipeWire did not start");

    compositor_ = std::make_unique<Subprocess>(std::vector<std::string>{
        "mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800", "--wayland-display",
        WAYLAND_NAME});
    // Its D-Bus services come after its Wayland socket.
    if (!eventually([&] { return name_has_owner(bus_.get(), COMPOSITOR_REMOTE_DESKTOP); }, 30000ms))
        throw std::runtime_error("the compositor did not start");
}

// The peers are ended first, while the daemon can still list them; the test's connection goes
// before the daemon stops.
WaylandDesktop::~WaylandDesktop()
{
    try {
        end_bus_peers();
    } catch (const std::exception& error) {
        // The bus is gone already; its services end without it.
        fprintf(stderr, "cannot end the services of the test desktop's bus: %s\n", error.what());
    }
    stop(compositor_);
    stop(pipewire_);
    bus_.reset();
    stop(bus_daemon_);
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir_, ignored);
}

std::vector<pid_t> WaylandDesktop::bus_peers() const
{
    std::vector<pid_t> peers;
    GVariantPtr names = call_method(bus_.get(), BUS, "ListNames", nullptr);
    GVariantIter* iterator = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names.get(), "(as)", &iterator);
    // ListNames gives both well-known and unique names; taking unique names alone counts each
    // connection once.
    while (g_variant_iter_next(iterator, "&s", &name)) {
        // Each connection once, by its unique name; the bus itself has none.
        if (name[0] != ':')
            continue;
        guint32 pid = 0;
        try {
            g_variant_get(call_method(bus_.get(), BUS, "GetConnectionUnixProcessID", g_variant_new("(s)", name)).get(),
                          "(u)", &pid);
        } catch (const DBusFailure&) {
            continue;  // Gone since the list was made.
        }
        const auto peer = static_cast<pid_t>(pid);
        // One process may hold several connections, so each PID is kept once, and this test
        // process is never among them.
        if (peer != getpid() && std::find(peers.begin(), peers.end(), peer) == peers.end())
            peers.push_back(peer);
    }
    // The "(as)" form handed over a new iterator that must be freed; the "&s" strings were only
    // borrowed from `names`.
    g_variant_iter_free(iterator);
    return peers;
}

void WaylandDesktop::end_bus_peers()
{
    // The compositor is among them; it is ended as a process of this desktop's own.
    std::vector<pid_t> peers = bus_peers();
    peers.erase(std::remove(peers.begin(), peers.end(), compositor_->pid()), peers.end());
    for (const pid_t peer : peers)
        kill(peer, SIGTERM);
    // These processes are not in general this one's children, so they cannot be waited for; their
    // end is read through process_ended, and those left after five seconds are killed.
    eventually([&] { return std::all_of(peers.begin(), peers.end(), process_ended); }, 5000ms);
    for (const pid_t peer : peers) {
        if (!process_ended(peer))
            kill(peer, SIGKILL);
    }
}

CompositorKeyboard::CompositorKeyboard(const WaylandDesktop& desktop)
    : bus_(connect_to_session_bus(desktop.bus_address()))
{
    const DBusObject remote_desktop{COMPOSITOR_REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop",
                                    COMPOSITOR_REMOTE_DESKTOP};
    const gchar* path = nullptr;
    GVariantPtr created = call_method(bus_.get(), remote_desktop, "CreateSession", nullptr);
    g_variant_get(created.get(), "(&o)", &path);
    // The "&o" path is borrowed from `created`, so it is copied while that value still lives.
    session_ = path;
    call_method(bus_.get(), {COMPOSITOR_REMOTE_DESKTOP, session_, "org.gnome.Mutter.RemoteDesktop.Session"}, "Start",
                nullptr);
    chord({KEY_LEFTSHIFT});
}

// Closing the connection ends the session, and with it the seat's keyboard.
CompositorKeyboard::~CompositorKeyboard() = default;

void CompositorKeyboard::key(unsigned code, bool down)
{
    call_method(bus_.get(), {COMPOSITOR_REMOTE_DESKTOP, session_, "org.gnome.Mutter.RemoteDesktop.Session"},
                "NotifyKeyboardKeycode", g_variant_new("(ub)", code, down));
}

// {KEY_LEFTALT, KEY_S} sends Alt down, S down, S up, Alt up.
void CompositorKeyboard::chord(const std::vector<unsigned>& codes)
{
    for (const unsigned code : codes)
        key(code, true);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        key(*code, false);
}

// The repeated chord is Alt+S rather than Space, since pressing Space again would turn the switch
// back off.
const ConsentAnswer ALLOW_REMOTE_CONTROL{{KEY_SPACE}, {KEY_LEFTALT, KEY_S}};
const ConsentAnswer REFUSE_REMOTE_CONTROL{{KEY_ESC}, {KEY_ESC}};

bool answer_consent_dialog(CompositorKeyboard& keyboard, const ConsentAnswer& answer,
                           const std::function<bool()>& answered, std::chrono::milliseconds limit)
{
    keyboard.chord(answer.first);
    // The condition is checked before each repeat, so no further keys are sent once the answer is
    // seen.
    return eventually([&] {
        if (answered())
            return true;
        keyboard.chord(answer.again);
        return false;
    }, limit);
}
