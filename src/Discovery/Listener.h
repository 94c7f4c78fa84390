#pragma once

#include "Discovery/Udp.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>

// The controller's side of the service announcement: listens on the announcement port
// and tells each desktop it hears once.
class AnnouncementListener {
public:
    // Throws UdpError when the port cannot be listened on.
    AnnouncementListener();

    // The address of the next desktop not heard before, or nothing when none is heard
    // by `deadline`. Datagrams that are no announcement are passed over.
    std::optional<std::string> next_desktop(std::chrono::steady_clock::time_point deadline);

private:
    UdpSocket socket_;
    std::set<std::string> heard_;
};
