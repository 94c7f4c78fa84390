#pragma once

#include <cstdint>
#include <memory>

// The keyboard layout of a Wayland desktop, as the compositor gives it to every
// client with a keyboard: which characters and keys a key of it types. The compositor
// looks keysyms up in it when remote input names them, and drops a keysym that no key
// types.
//
// It keeps a connection of its own to the compositor named by WAYLAND_DISPLAY, and
// hears of a changed layout before each question. Not for use by two threads at once.
class KeymapWayland {
public:
    // Throws InputError when the compositor cannot be reached.
    KeymapWayland();
    ~KeymapWayland();
    KeymapWayland(const KeymapWayland&) = delete;
    KeymapWayland& operator=(const KeymapWayland&) = delete;

    // Whether a key of any of the layout's groups, at any level, types `keysym` or
    // its character. True while the desktop has given no layout (its seat has no
    // keyboard), since the compositor is then the only one that can tell.
    bool types(std::uint32_t keysym);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
