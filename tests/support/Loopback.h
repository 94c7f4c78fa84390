#pragma once

#include "Networking.h"

#include <string>

// Reply sides in tests bind port 0, so the system picks a free port and tests that
// run side by side never collide; this gives the endpoint a controller connects to.
inline int bound_port(Socket_Client& reply_side)
{
    const std::string endpoint = reply_side.sock->get(zmq::sockopt::last_endpoint);
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}
