#include "PeerAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

std::string peer_address(std::intptr_t connected_socket)
{
    sockaddr_storage peer{};
    int size = sizeof peer;
    const auto socket = static_cast<SOCKET>(connected_socket);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return "";
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "";
    return host;
}
