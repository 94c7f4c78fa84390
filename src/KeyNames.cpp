/*
 * Turns a key name that is no vocabulary word into its single character, and maps a control
 * character to the vocabulary word of the key that types it.
 */
#include "KeyNames.h"

#include "Escaping.h"
#include "Input.h"
#include "Text.h"

char32_t character_of_key_name(const std::string& name)
{
    if (name.empty())
        throw InputError("the key name is empty");
    const auto characters = code_points(name);
    if (!characters)
        throw InputError("the key name " + quoted_bytes(name) + " is not valid UTF-8");
    // A name of two or more characters, e.g. "ab" or a misspelt word, is reported as unknown
    // rather than read as its first character.
    if (characters->size() != 1)
        throw InputError("unknown key name " + quoted_bytes(name));
    return characters->front();
}

std::optional<std::string> key_word_of_control(char32_t character)
{
    switch (character) {
    case '\b': return "backspace";
    case '\t': return "tab";
    case '\n':
    case '\r': return "enter";
    case 0x1b: return "escape";
    case 0x7f: return "del";
    default: break;
    }
    // The other C0 controls, e.g. 0x07, and the C1 range up to 0x9f throw; 0x7f returned "del"
    // above.
    if (character < 0x20 || (character >= 0x7f && character < 0xa0))
        throw InputError("the control character " + code_point_name(character) + " has no key");
    return std::nullopt;
}
