#pragma once

#include "DisplayX11.h"

#include <X11/XKBlib.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A key press that types a keysym: the key, and the modifier keys to hold with it.
struct KeyStroke {
    KeyCode key;
    std::vector<KeyCode> modifiers;
};

// The X server's keyboard layout as this client last read it. It finds the key that
// types a keysym in the current group, with the modifiers to hold for it, and lends
// spare key codes (codes without any keysym), onto which a keysym that the layout
// lacks is mapped for as long as its key is down.
class KeymapX11 {
public:
    // Asks the server for news of layout changes; throws InputError without XKB.
    explicit KeymapX11(DisplayX11& display);

    // The key stroke that types `keysym` with the locks (Caps Lock, Num Lock) as they
    // are now, holding no modifier, Shift, the third-level shift (AltGr) or both.
    // Nothing when no key of the layout types it.
    std::optional<KeyStroke> find(KeySym keysym);

    // Maps `keysym` onto a spare key code and returns the code. Spare codes are lent
    // in turn, so that a code comes back into use as late as possible. Throws
    // InputError when every spare code is lent out; `key_name` is for its text.
    KeyCode lend_spare(KeySym keysym, const std::string& key_name);
    // Clears the keysym of a lent code and takes the code back.
    void take_back(KeyCode code);
    void take_back_all();

    // To be called with every event that the connection receives. A change to keys
    // other than the spare codes (another client loaded a layout) makes the next
    // lookup read the layout afresh; the changes that lending makes do not.
    void note_event(const XEvent& event);

private:
    struct ModifierKey {
        KeyCode key;
        unsigned mask;
    };
    struct FreeLayout {
        void operator()(XkbDescPtr layout) const { XkbFreeKeyboard(layout, XkbAllComponentsMask, True); }
    };

    void read_layout_if_stale();
    std::optional<ModifierKey> modifier_key(KeySym keysym) const;
    bool is_spare(KeyCode code) const;
    void note_keys_changed(int first, int count);

    DisplayX11& display_;
    int xkb_event_type_ = 0;
    std::unique_ptr<XkbDescRec, FreeLayout> layout_;
    bool stale_ = true;
    std::optional<ModifierKey> shift_;
    std::optional<ModifierKey> level3_shift_;
    std::vector<KeyCode> spares_;
    std::set<KeyCode> lent_;
    size_t next_spare_ = 0;
};
