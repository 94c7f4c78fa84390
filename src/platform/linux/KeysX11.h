#pragma once

#include <X11/X.h>

#include <string>

// The keysym that a key name stands for: a word of the key vocabulary ("enter",
// "volumeup") or one character in UTF-8 ("a", "€"). Throws InputError for any other
// name, for text that is not UTF-8 and for a character that no key types (a control
// character other than the few that have keys).
KeySym keysym_of_key_name(const std::string& name);

// Whether a key that yields `found` types what `wanted` stands for: the same keysym,
// or the same character under another keysym (a layout may type "€" as EuroSign
// rather than as the Unicode keysym U+20AC).
bool keysym_types(KeySym found, KeySym wanted);
