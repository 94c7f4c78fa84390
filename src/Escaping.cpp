/*
 * Turns any bytes into printable text. Five characters get named escapes, and control bytes and
 * invalid bytes get \xNN. Valid UTF-8 passes through. quoted_bytes adds the quotes and cuts long
 * input at a character's start.
 */
#include "Escaping.h"

#include "Text.h"

#include <cstdint>
#include <cstdio>

namespace {

// Characters that a terminal or a log reader takes as layout or control.
bool shown_as_bytes(char32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028 ||
           code_point == 0x2029;
}

void append_byte_escape(std::string& out, unsigned char byte)
{
    // Four characters and the terminator fit in eight; byte 0x07, say, becomes "\x07".
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

}  // namespace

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
        char32_t code_point = 0;
        std::size_t length = utf8_character_at(bytes, position, code_point);
        // A length of 0 means no valid character starts here: that single byte is escaped and the
        // walk moves on by one.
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
    // Example: most_shown 5 over "abcdéf", where é takes bytes 4 and 5. Byte 5 is a continuation,
    // so the cut steps back to 4 and é is dropped whole, giving "abcd...".
    std::size_t cut = most_shown;
    // Back to the start of a character (at most three continuation bytes), so the
    // cut splits none.
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++step)
        --cut;
    return "\"" + escaped(bytes.substr(0, cut)) + "...\"";
}
