/*
 * Wraps Winsock's IPv4 UDP sockets behind UdpSocket, whose handle_ holds the SOCKET as an integer.
 * Each path that makes a socket or resolves a name first runs start_winsock. Any failed call
 * throws UdpError, naming the operation and giving the system's text for the error. A UdpSocket is
 * bound, or connected, before use. receive waits up to a timeout and then reads one datagram.
 * host_name_address resolves the machine's own name through ipv4_address_of.
 */
#include "Discovery/Udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "Win32Support.h"

#include <memory>

#ifndef SIO_UDP_CONNRESET
// The control code that turns off the reporting of ICMP "port unreachable" on a UDP socket,
// spelled out for headers that lack it.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace {

// Uses WSAGetLastError, so it must come right after the failed call.
[[noreturn]] void fail(const std::string& operation)
{
    throw UdpError(operation + ": " + system_error_text(static_cast<DWORD>(WSAGetLastError())));
}

// Winsock works once a process has started it; it stays started for the process's life.
void start_winsock()
{
    // A function-local static runs WSAStartup once, even across threads, and keeps its result. A
    // failed start is reported again on every later call and never retried. WSAStartup returns its
    // error code directly, so that code is formatted instead of WSAGetLastError.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw UdpError("WSAStartup: " + system_error_text(static_cast<DWORD>(started)));
}

// Takes only a dotted IPv4 literal; inet_pton looks up no names, so "localhost" throws.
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

// SOCKET is an unsigned pointer-sized integer, so the value survives the round trip through
// std::intptr_t unchanged.
SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

std::intptr_t new_socket()
{
    start_winsock();
    // WSA_FLAG_NO_HANDLE_INHERIT: no started program inherits it.
    const SOCKET created = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (created == INVALID_SOCKET)
        fail("socket");
    // Windows reports an ICMP "port unreachable" of an earlier datagram as a failed
    // receive on an unconnected socket too; Linux does not, and nothing here wants it.
    BOOL report = FALSE;
    DWORD returned = 0;
    // The result is not checked: a failure only leaves Windows' default reporting on, and the
    // socket is still usable.
    WSAIoctl(created, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return static_cast<std::intptr_t>(created);
}

}  // namespace

// new_socket throws on failure, so a UdpSocket always owns an open socket, and the destructor
// closes it.
UdpSocket::UdpSocket() : handle_(new_socket()) {}

UdpSocket::~UdpSocket() { closesocket(socket_of(handle_)); }

void UdpSocket::bind_any_address()
{
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free port.
    any.sin_port = 0;
    if (bind(socket_of(handle_), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        fail("bind");
}

void UdpSocket::bind_shared_port(std::uint16_t port)
{
    const BOOL on = TRUE;
    // On Windows, SO_REUSEADDR lets this socket bind the port even while another socket holds it.
    // It must be set before bind.
    if (setsockopt(socket_of(handle_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) !=
        0)
        fail("setsockopt SO_REUSEADDR");
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    if (bind(socket_of(handle_), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        fail("bind to port " + std::to_string(port));
}

void UdpSocket::allow_broadcast()
{
    const BOOL on = TRUE;
    if (setsockopt(socket_of(handle_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        fail("setsockopt SO_BROADCAST");
}

// A UDP connect sends nothing. It fixes the default peer and restricts receiving to datagrams from
// that peer.
void UdpSocket::connect(const std::string& address, std::uint16_t port)
{
    const sockaddr_in peer = ipv4_socket_address(address, port);
    if (::connect(socket_of(handle_), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        fail("connect to " + address);
}

std::string UdpSocket::local_address() const
{
    sockaddr_in own{};
    int size = sizeof own;
    if (getsockname(socket_of(handle_), reinterpret_cast<sockaddr*>(&own), &size) != 0)
        fail("getsockname");
    return dotted_decimal(own.sin_addr);
}

void UdpSocket::send_to(const std::string& address, std::uint16_t port, std::string_view data)
{
    const sockaddr_in destination = ipv4_socket_address(address, port);
    if (sendto(socket_of(handle_), data.data(), static_cast<int>(data.size()), 0,
               reinterpret_cast<const sockaddr*>(&destination), sizeof destination) == SOCKET_ERROR)
        fail("sendto " + address);
}

std::optional<std::string> UdpSocket::receive(std::chrono::milliseconds timeout)
{
    WSAPOLLFD readable{socket_of(handle_), POLLRDNORM, 0};
    const int ready = WSAPoll(&readable, 1, static_cast<INT>(timeout.count()));
    if (ready == SOCKET_ERROR)
        fail("WSAPoll");
    // A timeout gives nullopt, while an empty datagram gives an empty string, so callers can tell
    // the two apart.
    if (ready == 0)
        return std::nullopt;
    // Larger than any datagram of interest; a longer one arrives cut short, which
    // Windows reports as WSAEMSGSIZE with the buffer filled.
    char buffer[2048];
    const int size = recv(socket_of(handle_), buffer, sizeof buffer, 0);
    // WSAGetLastError is read right after recv, before any other call can replace it. A truncated
    // datagram comes back as its first 2048 bytes.
    if (size == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE)
        return std::string(buffer, sizeof buffer);
    if (size == SOCKET_ERROR)
        fail("recv");
    return std::string(buffer, static_cast<size_t>(size));
}

std::string host_name_address()
{
    start_winsock();
    // One byte is kept back from gethostname, so the zero-filled array always ends in a
    // terminating zero.
    char name[256 + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        fail("gethostname");
    return ipv4_address_of(name);
}

std::string ipv4_address_of(const std::string& name)
{
    start_winsock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // getaddrinfo gives a Winsock error code of its own rather than setting the last one.
    const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0)
        throw UdpError("getaddrinfo " + name + ": " + system_error_text(static_cast<DWORD>(status)));
    // The unique_ptr frees the result list on every path out. With the AF_INET hint, every entry
    // holds a sockaddr_in, and the first one is taken.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    return dotted_decimal(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
}
