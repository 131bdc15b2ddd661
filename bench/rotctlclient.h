#pragma once

// A rotctld client on a plain blocking socket, for the benchmarks that
// drive a rotctld server from a thread of their own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

// How long a read waits for each byte of a reply.
constexpr std::chrono::seconds kRotctlReplyWait{5};
// Far longer than any reply line the benchmarks read.
constexpr std::size_t kRotctlMaxReplyBytes = 256;

// Connects to `port` on 127.0.0.1 from the loopback address `source`
// (host order); -1 when it cannot.
inline int connectTo(std::uint16_t port, in_addr_t source = INADDR_LOOPBACK)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval timeout{};
    timeout.tv_sec = kRotctlReplyWait.count();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// One reply line without its LF, without waiting past kRotctlReplyWait for
// each byte.
inline std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (line.size() < kRotctlMaxReplyBytes && ::recv(fd, &c, 1, 0) == 1 && c != '\n')
        line += c;
    return line;
}

inline bool sendAll(int fd, const std::string &bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}
