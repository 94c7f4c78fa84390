#include "Wire.h"

#include "Escaping.h"
#include "LittleEndian.h"
#include "Text.h"


namespace {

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
    const std::optional<SignedDecimal> number = signed_decimal(text);
    if (!number)
        throw KeyMessageError("key message " + quoted_bytes(message, SHOWN_BYTES) + " is not a whole number");
    if (number->saturated)
        throw KeyMessageError("key code " + quoted_bytes(text, SHOWN_BYTES) + " is out of range");
    return number->value;
}
