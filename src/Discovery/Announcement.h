#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The service announcement: every 2 seconds the input server broadcasts its own IPv4
// address, behind a discovery tag, so that a controller on the local network finds it.
class Announcement {
public:
    // The UDP port that controllers listen on.
    static constexpr std::uint16_t PORT = 50000;
    // The discovery tag that opens every announcement.
    static constexpr std::string_view MAGIC = "vte130yj";

    // The local address of the route that leads outside the local network, in
    // dotted-decimal text. Throws UdpError when there is no such route.
    static std::string get_ip();
    // The body of the announcer thread. Failures are logged and retried 2 seconds
    // later; it never returns.
    [[noreturn]] static void announce();
};

// The announcement datagram: the tag followed directly by the address, with nothing
// after the address's last digit.
std::string announcement_datagram(std::string_view address);

// What a controller reads from a datagram: the announced address, or nothing when the
// datagram lacks the tag or the text after it is no dotted-decimal IPv4 address (four
// numbers of 0 to 255 without leading zeros).
std::optional<std::string> announced_address(std::string_view datagram);
