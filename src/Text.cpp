#include "Text.h"

#include <cstdio>
#include <limits>

std::size_t utf8_character_at(std::string_view text, std::size_t position, char32_t& code_point)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - position < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[position + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

std::optional<std::vector<char32_t>> code_points(std::string_view text)
{
    std::vector<char32_t> result;
    for (std::size_t position = 0; position < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = utf8_character_at(text, position, code_point);
        if (length == 0)
            return std::nullopt;
        result.push_back(code_point);
        position += length;
    }
    return result;
}

std::string utf8_of(char32_t code_point)
{
    std::string text;
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return text;
}

std::string code_point_name(char32_t code_point)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    return name;
}

std::optional<SignedDecimal> signed_decimal(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // Accumulated toward the negative side, which holds one value more than the other.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (const char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10)
            saturated = true;
        else
            value = value * 10 - digit;
    }
    if (negative)
        return SignedDecimal{saturated ? lowest : value, saturated};
    if (saturated || value == lowest)
        return SignedDecimal{std::numeric_limits<std::int64_t>::max(), true};
    return SignedDecimal{-value, false};
}
