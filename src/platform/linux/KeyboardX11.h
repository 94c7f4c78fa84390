#pragma once

#include "DisplayX11.h"
#include "KeymapX11.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The keys that the facility holds down, by key name, with the modifier keys held
// for them and the spare codes lent to them. A key code held for several names
// (Shift for "A" and for "%", or for "shift" itself) goes up with the last of them.
// Every call only sends requests; the caller waits for the server and its verdict.
class KeyboardX11 {
public:
    explicit KeyboardX11(DisplayX11& display);

    // Presses the key that types `name`, with the modifiers it needs, mapping it onto
    // a spare code when the layout lacks it. Pressing a held name again presses its
    // key again, as a held key repeats.
    void press(const std::string& name);
    // Releases the key held for `name`, if any. Returns the spare code lent to it,
    // which still carries its keysym: see `take_back`.
    std::optional<KeyCode> release(const std::string& name);
    // Clears a code returned by `release` once the focused client has handled the
    // key's events (see FocusPingX11).
    void take_back(KeyCode code) { keymap_.take_back(code); }
    // Releases every held name and clears every lent spare code at once, those of
    // names released earlier but not yet taken back included.
    void release_all();

    void note_event(const XEvent& event) { keymap_.note_event(event); }

private:
    struct HeldKey {
        KeyCode key;
        std::vector<KeyCode> modifiers;
        bool lent;
    };

    void hold(KeyCode code, bool press_even_if_down);
    void let_go(KeyCode code);

    DisplayX11& display_;
    KeymapX11 keymap_;
    std::map<std::string, HeldKey> held_keys_;
    // How many held names hold each key code down.
    std::map<KeyCode, int> holds_;
};
