#include "Escaping.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 character that starts at `position`, or 0.
std::size_t character_length(std::string_view text, std::size_t position, std::uint32_t& code_point)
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
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

// Characters that a terminal or a log reader takes as layout or control.
bool shown_as_bytes(std::uint32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028 ||
           code_point == 0x2029;
}

void append_byte_escape(std::string& out, unsigned char byte)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

}  // namespace

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t position = 0; position < text.size();) {
        std::uint32_t code_point = 0;
        const std::size_t length = character_length(text, position, code_point);
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

std::string escaped(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t position = 0; position < bytes.size();) {
        const char byte = bytes[position];
        switch (byte) {
        case '\\': out += "\\\\"; ++position; continue;
        case '"': out += "\\\""; ++position; continue;
        case '\n': out += "\\n"; ++position; continue;
        case '\r': out += "\\r"; ++position; continue;
        case '\t': out += "\\t"; ++position; continue;
        default: break;
        }
        std::uint32_t code_point = 0;
        std::size_t length = character_length(bytes, position, code_point);
        if (length == 0 || shown_as_bytes(code_point)) {
            length = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < length; ++k)
                append_byte_escape(out, static_cast<unsigned char>(bytes[position + k]));
        } else {
            out.append(bytes.substr(position, length));
        }
        position += length;
    }
    return out;
}

std::string quoted_bytes(std::string_view bytes, std::size_t most_shown)
{
    if (bytes.size() <= most_shown)
        return "\"" + escaped(bytes) + "\"";
    std::size_t cut = most_shown;
    // Back to the start of a character (at most three continuation bytes), so the
    // cut splits none.
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++step)
        --cut;
    return "\"" + escaped(bytes.substr(0, cut)) + "...\"";
}
