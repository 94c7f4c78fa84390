#include "PeerAddress.h"

#include <netdb.h>
#include <sys/socket.h>

std::string peer_address(std::intptr_t connected_socket)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(static_cast<int>(connected_socket), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return "";
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "";
    return host;
}
