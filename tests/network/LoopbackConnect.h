#pragma once

#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace TestSupport {

// Connects the TCP socket `fd` to 127.0.0.1 at `port`; true when connected.
inline bool connectToLoopback(int fd, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_storage storage{};
    std::memcpy(&storage, &address, sizeof address);
    return connect(fd, reinterpret_cast<const sockaddr*>(&storage), sizeof address) == 0;
}

} // namespace TestSupport
