#pragma once

#include <map>
#include <optional>
#include <string>

// The parts of the key vocabulary that every platform reads alike. A key name is a
// word of the vocabulary ("enter", "volumeup"), whose key each backend knows, or one
// character in UTF-8 ("a", "€").

// The character of a key name that is no word of the vocabulary. Throws InputError
// for an empty name, for text that is not UTF-8 and for more than one character.
char32_t character_of_key_name(const std::string& name);

// The word of the key that types a control character: "backspace", "tab", "enter"
// (line feed and carriage return), "escape" or "del". Nothing for a character that is
// no control character; throws InputError for a control character without a key.
std::optional<std::string> key_word_of_control(char32_t character);

// The key of a name in a backend's own terms: the key of its word in `vocabulary`, the
// key of the word that types a control character, or what `of_character` makes of any
// other character. Throws InputError as the two functions above do.
template <typename Word, typename OfCharacter>
auto look_up_key_name(const std::string& name, const std::map<std::string, Word>& vocabulary,
                      OfCharacter of_character) -> decltype(of_character(char32_t{}))
{
    const auto word = vocabulary.find(name);
    if (word != vocabulary.end())
        return word->second;
    const char32_t character = character_of_key_name(name);
    if (const auto control = key_word_of_control(character))
        return vocabulary.at(*control);
    return of_character(character);
}
