#include "platform/linux/KeymapWayland.h"

#include "Input.h"
#include "platform/linux/KeysX11.h"

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Versions of the interfaces this client knows: the events listened to below.
constexpr std::uint32_t SEAT_VERSION = 4;

template <typename Object, void (*destroy)(Object*)>
struct Destroyer {
    void operator()(Object* object) const { destroy(object); }
};
template <typename Object, void (*destroy)(Object*)>
using Owned = std::unique_ptr<Object, Destroyer<Object, destroy>>;

}  // namespace

struct KeymapWayland::Connection {
    Owned<wl_display, wl_display_disconnect> display;
    Owned<wl_registry, wl_registry_destroy> registry;
    Owned<wl_seat, wl_seat_destroy> seat;
    Owned<wl_keyboard, wl_keyboard_destroy> keyboard;
    Owned<xkb_context, xkb_context_unref> xkb{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    Owned<xkb_keymap, xkb_keymap_unref> keymap;

    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version)
    {
        auto* self = static_cast<Connection*>(data);
        // The first seat: desktops have one.
        if (self->seat || std::strcmp(interface, wl_seat_interface.name) != 0)
            return;
        self->seat.reset(static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, SEAT_VERSION))));
        wl_seat_add_listener(self->seat.get(), &seat_listener, self);
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

    static void on_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities)
    {
        auto* self = static_cast<Connection*>(data);
        const bool has_keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (has_keyboard && !self->keyboard) {
            self->keyboard.reset(wl_seat_get_keyboard(seat));
            wl_keyboard_add_listener(self->keyboard.get(), &keyboard_listener, self);
        } else if (!has_keyboard) {
            self->keyboard.reset();
            self->keymap.reset();
        }
    }
    static void on_seat_name(void*, wl_seat*, const char*) {}

    static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size)
    {
        auto* self = static_cast<Connection*>(data);
        // The compositor's text of the layout, shared read-only; it ends with a NUL.
        void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                                                                : MAP_FAILED;
        close(fd);
        if (text == MAP_FAILED) {
            self->keymap.reset();
            return;
        }
        self->keymap.reset(xkb_keymap_new_from_string(self->xkb.get(), static_cast<const char*>(text),
                                                      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        munmap(text, size);
    }
    static void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t)
    {
    }
    static void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_registry_listener registry_listener{on_global, on_global_remove};
    static constexpr wl_seat_listener seat_listener{on_capabilities, on_seat_name};
    static constexpr wl_keyboard_listener keyboard_listener{on_keymap,     on_enter,      on_leave,
                                                            on_key,        on_modifiers,  on_repeat_info};

    // Handles everything that the compositor sent before it answered.
    void catch_up()
    {
        if (wl_display_roundtrip(display.get()) < 0)
            throw InputError(std::string("the connection to the Wayland compositor broke: ") +
                             std::strerror(wl_display_get_error(display.get())));
    }
};

KeymapWayland::KeymapWayland() : connection_(std::make_unique<Connection>())
{
    connection_->display.reset(wl_display_connect(nullptr));
    if (!connection_->display)
        throw InputError(std::string("cannot connect to the Wayland compositor: ") + std::strerror(errno));
    connection_->registry.reset(wl_display_get_registry(connection_->display.get()));
    wl_registry_add_listener(connection_->registry.get(), &Connection::registry_listener, connection_.get());
    // The globals; then the seat's capabilities; then the keyboard's layout.
    for (int step = 0; step < 3; ++step)
        connection_->catch_up();
}

KeymapWayland::~KeymapWayland() = default;

bool KeymapWayland::types(std::uint32_t keysym)
{
    connection_->catch_up();
    xkb_keymap* keymap = connection_->keymap.get();
    if (!keymap)
        return true;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts_for_key(keymap, key); ++group) {
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, group); ++level) {
                const xkb_keysym_t* found = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, key, group, level, &found);
                for (int index = 0; index < count; ++index) {
                    if (keysym_types(found[index], keysym))
                        return true;
                }
            }
        }
    }
    return false;
}
