#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the readers of key messages, settings files and commands.

inline bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
inline bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The text without the white space around it.
inline std::string_view strip(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The length of the strict UTF-8 character that starts at `position` (0 < size), with
// its code point; 0 when none starts there.
std::size_t utf8_character_at(std::string_view text, std::size_t position, char32_t& code_point);

// The code points of strict UTF-8 text (no overlong forms, no surrogates, nothing above
// U+10FFFF); nothing when the text is not such UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view text);

// The UTF-8 bytes of one code point (below U+110000, no surrogate).
std::string utf8_of(char32_t code_point);

// A code point as its Unicode name, "U+20AC".
std::string code_point_name(char32_t code_point);

// A whole number in decimal digits with an optional sign ("-12", "+7", "0042"), the
// whole text and nothing else; nothing when it is not one. A number beyond 64 bits
// saturates at that end of the range, and `saturated` says so.
struct SignedDecimal {
    std::int64_t value;
    bool saturated;
};
std::optional<SignedDecimal> signed_decimal(std::string_view text);
