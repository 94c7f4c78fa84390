// Arbitrary bytes on the mouse channel: decoded, and when they make packets, acted on
// in sequence by the mouse receiver against a recording facility.
#include "Client.h"

#include "support/InputRecording.h"

#include <cstddef>
#include <cstdint>

namespace {

struct NoSensitivityWaiting : SensitivitySource {
    std::size_t size() override { return 0; }
    int get() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NoSensitivityWaiting queue;
    static InputRecording input;
    static Client_Mouse receiver = [] {
        set_action_pause(0);
        return Client_Mouse("", queue, input, 0);
    }();

    // The first byte picks the sensitivity, so scaling is explored with every value.
    if (size == 0)
        return 0;
    receiver.sensitivity = static_cast<std::int8_t>(data[0]);
    ++data;
    --size;

    int scrll_tmr = 0;
    if (!decode_mouse_packet(data, size)) {
        // Not one packet: read it as a run of packets, as a controller streams them.
        for (std::size_t offset = 0; offset + MOUSE_PACKET_SIZE <= size; offset += MOUSE_PACKET_SIZE)
            receiver.act(*decode_mouse_packet(data + offset, MOUSE_PACKET_SIZE), scrll_tmr);
    } else {
        receiver.act(*decode_mouse_packet(data, size), scrll_tmr);
    }
    input.clear();
    return 0;
}
