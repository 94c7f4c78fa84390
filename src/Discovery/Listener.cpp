/*
 * Binds the shared announcement port on construction, then turns incoming datagrams into
 * addresses, keeping each in heard_ so that a desktop is reported once per listener.
 */
#include "Discovery/Listener.h"

#include "Discovery/Announcement.h"

AnnouncementListener::AnnouncementListener() { socket_.bind_shared_port(Announcement::PORT); }

std::optional<std::string> AnnouncementListener::next_desktop(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Rounded up, so a deadline 0.4 ms away still gives a 1 ms wait instead of ending the loop
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const std::optional<std::string> datagram = socket_.receive(left);
        if (!datagram)
            continue;  // the wait ended early or timed out: the deadline decides
        const std::optional<std::string> address = announced_address(*datagram);
        if (address && heard_.insert(*address).second)
            return address;
    }
}
