/*
 * Wraps an IPv4 datagram socket for discovery, keeping the descriptor in an intptr_t handle that
 * `descriptor` turns back into an int. Every failing system call throws UdpError, naming the
 * operation and, through `fail`, the errno text. Addresses go in and out as dotted-decimal text,
 * parsed by inet_pton and printed by inet_ntop. A socket is bound to a kernel-chosen port or a
 * shared fixed one, may be allowed to broadcast or connected to one peer, and `receive` polls
 * before reading a single datagram.
 */
#include "Discovery/Udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>

namespace {

// Uses errno, so it must come right after the failed call.
[[noreturn]] void fail(const std::string& operation)
{
    throw UdpError(operation + ": " + std::system_category().message(errno));
}

sockaddr_in ipv4_socket_address(const std::string& address, std::uint16_t port)
{
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &socket_address.sin_addr) != 1)
        throw UdpError("not an IPv4 address: " + address);
    return socket_address;
}

std::string dotted_decimal(const in_addr& address)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

UdpSocket::UdpSocket() : handle_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    if (handle_ < 0)
        fail("socket");
}

UdpSocket::~UdpSocket() { close(descriptor(handle_)); }

void UdpSocket::bind_any_address()
{
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 has the kernel pick a free ephemeral port.
    any.sin_port = 0;
    if (bind(descriptor(handle_), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        fail("bind");
}

void UdpSocket::bind_shared_port(std::uint16_t port)
{
    const int on = 1;
    // Set before bind, since the option only affects binds made after it.
    if (setsockopt(descriptor(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        fail("setsockopt SO_REUSEADDR");
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    if (bind(descriptor(handle_), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        fail("bind to port " + std::to_string(port));
}

void UdpSocket::allow_broadcast()
{
    const int on = 1;
    if (setsockopt(descriptor(handle_), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        fail("setsockopt SO_BROADCAST");
}

void UdpSocket::connect(const std::string& address, std::uint16_t port)
{
    const sockaddr_in peer = ipv4_socket_address(address, port);
    // Connecting a datagram socket sends nothing; it fixes the default peer, and afterwards
    // getsockname in local_address reports the local address the kernel chose for the route to
    // that peer.
    if (::connect(descriptor(handle_), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        fail("connect to " + address);
}

std::string UdpSocket::local_address() const
{
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (getsockname(descriptor(handle_), reinterpret_cast<sockaddr*>(&own), &size) != 0)
        fail("getsockname");
    return dotted_decimal(own.sin_addr);
}

void UdpSocket::send_to(const std::string& address, std::uint16_t port, std::string_view data)
{
    const sockaddr_in destination = ipv4_socket_address(address, port);
    if (sendto(descriptor(handle_), data.data(), data.size(), 0,
               reinterpret_cast<const sockaddr*>(&destination), sizeof destination) < 0)
        fail("sendto " + address);
}

std::optional<std::string> UdpSocket::receive(std::chrono::milliseconds timeout)
{
    pollfd readable{descriptor(handle_), POLLIN, 0};
    // A negative timeout makes poll wait without limit; zero only checks.
    const int ready = poll(&readable, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR)
        fail("poll");
    // A timeout and a poll interrupted by a signal both give nullopt, as if nothing had come.
    if (ready <= 0)
        return std::nullopt;
    // Larger than any datagram of interest; a longer one arrives cut short.
    char buffer[2048];
    const ssize_t size = recv(descriptor(handle_), buffer, sizeof buffer, 0);
    if (size < 0)
        fail("recv");
    return std::string(buffer, static_cast<size_t>(size));
}

std::string host_name_address()
{
    // One byte less than the buffer is passed, so the zeroed last byte always terminates the name.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        fail("gethostname");
    return ipv4_address_of(name);
}

std::string ipv4_address_of(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // EAI_SYSTEM puts the cause in errno, which fail reads; other codes carry their own text
    // through gai_strerror.
    if (status == EAI_SYSTEM)
        fail("getaddrinfo " + name);
    if (status != 0)
        throw UdpError("getaddrinfo " + name + ": " + gai_strerror(status));
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    // With ai_family AF_INET each entry holds a sockaddr_in, so the cast holds; only the first
    // address found is returned.
    return dotted_decimal(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
}
