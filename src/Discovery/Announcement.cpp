#include "Discovery/Announcement.h"

#include "Discovery/Udp.h"
#include "Log.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto INTERVAL = 2s;
constexpr const char* BROADCAST_ADDRESS = "255.255.255.255";
// Any address beyond the local network serves: connecting a UDP socket sends nothing,
// it only picks the route that leads there.
constexpr const char* PUBLIC_ADDRESS = "8.8.8.8";
constexpr std::uint16_t PUBLIC_PORT = 80;

std::string own_address()
{
    try {
        return Announcement::get_ip();
    } catch (const std::exception&) {
        // Without a route outside, the host's name still tells the address; the
        // failed lookup is not worth a line.
        return host_name_address();
    }
}

// The address in use now. It is found again before every datagram: a desktop that
// starts before its network is up, or moves to another network, still announces the
// address a controller can reach. The line is logged only when the address changes.
std::string current_address(std::string& logged_address)
{
    std::string address = own_address();
    if (address != logged_address) {
        log_line(address);
        logged_address = address;
    }
    return address;
}

// Sends the datagram every 2 seconds for good. A failed send (no route for the
// broadcast, say) or an address that cannot be found costs only that datagram: the
// network may come back.
[[noreturn]] void broadcast_forever(UdpSocket& socket, std::string& logged_address)
{
    for (;;) {
        try {
            const std::string datagram = announcement_datagram(current_address(logged_address));
            socket.send_to(BROADCAST_ADDRESS, Announcement::PORT, datagram);
            log_line("sent service announcement");
        } catch (const std::exception& error) {
            log_line(error.what());
        }
        std::this_thread::sleep_for(INTERVAL);
    }
}

}  // namespace

std::string announcement_datagram(std::string_view address)
{
    std::string datagram(Announcement::MAGIC);
    datagram.append(address);
    return datagram;
}

std::optional<std::string> announced_address(std::string_view datagram)
{
    if (datagram.substr(0, Announcement::MAGIC.size()) != Announcement::MAGIC)
        return std::nullopt;
    const std::string_view address = datagram.substr(Announcement::MAGIC.size());
    std::string_view rest = address;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (rest.empty() || rest.front() != '.')
                return std::nullopt;
            rest.remove_prefix(1);
        }
        const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
        if (digits == 0 || digits > 3 || (digits > 1 && rest.front() == '0') ||
            std::stoi(std::string(rest.substr(0, digits))) > 255)
            return std::nullopt;
        rest.remove_prefix(digits);
    }
    if (!rest.empty())
        return std::nullopt;
    return std::string(address);
}

std::string Announcement::get_ip()
{
    UdpSocket probe;
    probe.connect(PUBLIC_ADDRESS, PUBLIC_PORT);
    return probe.local_address();
}

void Announcement::announce()
{
    std::string logged_address;
    // A failed set-up is tried again from the start after the same pause, so that the
    // announcer neither spins nor takes the process down with it.
    for (;;) {
        try {
            UdpSocket socket;
            socket.bind_any_address();
            socket.allow_broadcast();
            broadcast_forever(socket, logged_address);
        } catch (const std::exception& error) {
            log_line(error.what());
        }
        std::this_thread::sleep_for(INTERVAL);
    }
}
