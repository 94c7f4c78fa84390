#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The formats of the two command channels, shared by the receivers and the senders.

// Mouse packet: dx, dy and the action code, three signed 32-bit integers,
// little-endian whatever the host's byte order, 12 bytes and nothing else.
struct MousePacket {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t action = 0;
};

constexpr std::size_t MOUSE_PACKET_SIZE = 12;

std::array<std::uint8_t, MOUSE_PACKET_SIZE> encode_mouse_packet(const MousePacket& packet);
// Empty unless the message is exactly 12 bytes long.
std::optional<MousePacket> decode_mouse_packet(const void* data, std::size_t size);

// Key message: the key code as decimal text, "-" first when negative, nothing else.
std::string encode_key_message(std::int64_t key);

class KeyMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a key message as UTF-8 text holding one decimal whole number with an optional
// sign, white space around it allowed. Throws KeyMessageError with a text that says
// what is wrong: invalid UTF-8, not a whole number, or beyond 64 bits.
std::int64_t parse_key_message(std::string_view message);

// The reply on both channels.
constexpr std::string_view REPLY_OK = "OK";
