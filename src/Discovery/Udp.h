#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// IPv4 datagram sockets and the host's own name, as far as the announcer needs them.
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
    void allow_broadcast();
    // Fixes the peer without sending anything; the system only chooses the route to
    // it, and with the route the local address.
    void connect(const std::string& address, std::uint16_t port);
    // The socket's own IPv4 address in dotted-decimal text.
    std::string local_address() const;
    void send_to(const std::string& address, std::uint16_t port, std::string_view data);

private:
    // A file descriptor on POSIX, a SOCKET value on Windows.
    std::intptr_t handle_;
};

// The first IPv4 address that the host's own name resolves to, in dotted-decimal text.
std::string host_name_address();
