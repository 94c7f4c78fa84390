#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// IPv4 datagram sockets and host names, as far as the announcer and a listening
// controller need them.
// Every failure throws UdpError holding the operating system's own text.

class UdpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An IPv4 UDP socket, closed when the object goes.
class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to every local address and a port that the system picks.
    void bind_any_address();
    // Binds to every local address and `port`, which other listeners may share.
    void bind_shared_port(std::uint16_t port);
    void allow_broadcast();
    // Fixes the peer without sending anything; the system only chooses the route to
    // it, and with the route the local address.
    void connect(const std::string& address, std::uint16_t port);
    // The socket's own IPv4 address in dotted-decimal text.
    std::string local_address() const;
    void send_to(const std::string& address, std::uint16_t port, std::string_view data);
    // The next datagram, or nothing when none came within `timeout`.
    std::optional<std::string> receive(std::chrono::milliseconds timeout);

private:
    // A file descriptor on POSIX, a SOCKET value on Windows.
    std::intptr_t handle_;
};

// The first IPv4 address that the host's own name resolves to, in dotted-decimal text.
std::string host_name_address();
// The first IPv4 address that `name` (a host name or dotted-decimal text) resolves to.
std::string ipv4_address_of(const std::string& name);
