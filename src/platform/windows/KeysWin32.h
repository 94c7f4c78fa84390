#pragma once

#include <windows.h>

#include <string>
#include <variant>

// A key of the keyboard by its virtual-key code. `extended` marks the keys whose scan
// code carries the E0 prefix (the arrows, the editing block, the Windows keys, the
// media keys, ...): without the flag Windows takes an arrow for its number-pad twin.
struct VirtualKey {
    WORD code;
    bool extended;

    bool operator<(const VirtualKey& other) const
    {
        return code != other.code ? code < other.code : extended < other.extended;
    }
};

// What a key name stands for: a key of its own (a word of the key vocabulary, or a
// control character that has a key) or a character to type.
using NamedKey = std::variant<VirtualKey, char32_t>;

// The key or character of a key name: a word of the key vocabulary ("enter",
// "volumeup") or one character in UTF-8 ("a", "€"). Throws InputError for any other
// name, for text that is not UTF-8 and for a control character without a key.
NamedKey key_of_name(const std::string& name);
