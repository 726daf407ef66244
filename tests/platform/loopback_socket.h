// Loopback addresses and connections for the tests' own servers and
// clients (header only, so the benchmarks that start a test server can use
// it too).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace loopback {

// 127.0.0.1 at port.
inline sockaddr_in address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP connection to 127.0.0.1:port (a receive buffer of rcvbuf bytes when
// not 0); -1 on failure.
inline int connectTo(int port, int rcvbuf = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    const sockaddr_in a = address(port);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port of 127.0.0.1 that was free a moment ago, for a server the test
// has the program start there (kind SOCK_STREAM or SOCK_DGRAM); 0 when
// none could be found.
inline int freePort(int kind = SOCK_STREAM) {
    const int fd = socket(AF_INET, kind, 0);
    if (fd < 0) return 0;
    sockaddr_in a = address(0);
    socklen_t len = sizeof a;
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

// A socket listening on a free port of 127.0.0.1 that never accepts or
// answers, so a peer stays in its connect; -1 on failure. port gets the port.
inline int silentListener(int &port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a = address(0);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace loopback
