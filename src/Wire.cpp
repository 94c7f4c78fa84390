#include "Wire.h"

#include "Escaping.h"
#include "Text.h"

#include <limits>

namespace {

void put_le32(std::uint8_t* out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t get_le32(const std::uint8_t* in)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// For error texts: the message as the controller sent it, escaped, cut short when long.
constexpr std::size_t SHOWN_BYTES = 40;

}  // namespace

std::array<std::uint8_t, MOUSE_PACKET_SIZE> encode_mouse_packet(const MousePacket& packet)
{
    std::array<std::uint8_t, MOUSE_PACKET_SIZE> bytes{};
    put_le32(&bytes[0], packet.dx);
    put_le32(&bytes[4], packet.dy);
    put_le32(&bytes[8], packet.action);
    return bytes;
}

std::optional<MousePacket> decode_mouse_packet(const void* data, std::size_t size)
{
    if (size != MOUSE_PACKET_SIZE)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return MousePacket{get_le32(&bytes[0]), get_le32(&bytes[4]), get_le32(&bytes[8])};
}

std::string encode_key_message(std::int64_t key) { return std::to_string(key); }

std::int64_t parse_key_message(std::string_view message)
{
    if (!code_points(message))
        throw KeyMessageError("key message is not valid UTF-8");
    const std::string_view text = strip(message);
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty())
        throw KeyMessageError("key message " + quoted_bytes(message, SHOWN_BYTES) + " is not a whole number");

    // Accumulate toward the negative side, which holds one value more than the positive.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool too_large = false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            throw KeyMessageError("key message " + quoted_bytes(message, SHOWN_BYTES) + " is not a whole number");
        const int digit = c - '0';
        if (value < (lowest + digit) / 10)
            too_large = true;
        else
            value = value * 10 - digit;
    }
    if (too_large || (!negative && value == lowest))
        throw KeyMessageError("key code " + quoted_bytes(text, SHOWN_BYTES) + " is out of range");
    return negative ? value : -value;
}
