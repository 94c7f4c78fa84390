#pragma once

#include "KeysWin32.h"

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The keys that the facility holds down, by key name, with the modifier keys held for
// them. A key held for several names (Shift for "A" and for "%", or for "shift"
// itself) goes up with the last of them. A character goes through the layout of the
// foreground window's thread when a key of it types the character with no modifier,
// Shift, Ctrl+Alt (AltGr) or both; any other character goes as a Unicode key event
// (its UTF-16 units, both surrogates beyond the first plane).
//
// Each call hands its events to `send` at once, which throws when they did not all go
// in; what is held is updated only after `send` returned.
class KeyboardWin32 {
public:
    using Send = std::function<void(const std::vector<INPUT>&)>;

    explicit KeyboardWin32(Send send);

    // Presses the key that types `name`, with the modifiers it needs. Pressing a held
    // name again presses its key again, as a held key repeats.
    void press(const std::string& name);
    // Releases the key held for `name`, if any.
    void release(const std::string& name);
    // Forgets every held name and gives the events that release them, for the caller
    // to send with its own: nothing is held afterwards, whether they go in or not.
    std::vector<INPUT> release_all();

private:
    struct HeldKey {
        std::optional<VirtualKey> key;
        std::vector<VirtualKey> modifiers;
        // The UTF-16 units of a character that no key of the layout types.
        std::u16string units;
    };

    HeldKey stroke_of(const NamedKey& named) const;
    // The events that let go of `key`, with the holds counted down in `holds`.
    std::vector<INPUT> release_events(const HeldKey& key, std::map<VirtualKey, int>& holds) const;

    Send send_;
    std::map<std::string, HeldKey> held_keys_;
    // How many held names hold each key down.
    std::map<VirtualKey, int> holds_;
};
