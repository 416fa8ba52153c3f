#pragma once
// A TCP connection over the loopback for tests of the bridge's host side: the server end
// non-blocking, both ends' addresses kept. It closes nothing: each test owns its ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace net_test {

struct LoopbackConnection {
    // clientReceiveBuffer: the client's SO_RCVBUF, 0 for the host's default.
    explicit LoopbackConnection(int clientReceiveBuffer = 0) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof any;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length);
        ::listen(listener, 1);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (clientReceiveBuffer > 0) {
            ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &clientReceiveBuffer,
                         sizeof clientReceiveBuffer);
        }
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        length = sizeof clientAddress;
        server = ::accept(listener, reinterpret_cast<sockaddr*>(&clientAddress), &length);
        ::close(listener);
        length = sizeof serverAddress;
        ::getsockname(server, reinterpret_cast<sockaddr*>(&serverAddress), &length);
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
    }

    // Writes from the server until the kernel takes no more (the client reads nothing): the
    // octets taken.
    uint64_t Fill() const {
        const std::vector<char> chunk(16 * 1024, 'x');
        uint64_t written = 0;
        for (ssize_t n = 0; (n = ::send(server, chunk.data(), chunk.size(), 0)) > 0;) {
            written += uint64_t(n);
        }
        return written;
    }

    int server = -1;
    int client = -1;
    sockaddr_in clientAddress{};
    sockaddr_in serverAddress{};
};

}  // namespace net_test
