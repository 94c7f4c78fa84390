#pragma once

#include <cstdint>
#include <string>

// The numeric IP address (no port) of the peer of a connected socket, written as
// ZeroMQ writes it in its authentication requests; empty when the socket has no
// peer any more.
std::string peer_address(std::intptr_t connected_socket);
