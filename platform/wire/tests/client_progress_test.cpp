// What a client on this host has itself read of what was written to its connection: octets its
// own socket holds unread, or the server's socket still holds for it, are not read.

#include "platform/wire/client_progress.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire/tests/loopback_connection.h"

namespace client_progress_test {
namespace {

// A loopback connection the test closes.
struct Connection : net_test::LoopbackConnection {
    ~Connection() {
        ::close(server);
        if (client >= 0) {
            ::close(client);
        }
    }
    size_t Read(size_t octets) {
        std::vector<char> buffer(octets);
        size_t got = 0;
        while (got < octets) {
            const ssize_t n = ::recv(client, buffer.data() + got, octets - got, 0);
            if (n <= 0) {
                break;
            }
            got += size_t(n);
        }
        return got;
    }
    // The measure, once it settles (the loopback moves octets between the queues at once, but a
    // window update may be on its way).
    uint64_t Measured(uint64_t handed, uint64_t expected) {
        uint64_t read = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            read = net::ClientRead(server, handed, clientAddress, serverAddress).value_or(0);
            if (read == expected) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return read;
    }
};

TEST(ClientProgress, CountsOnlyWhatTheClientItselfRead) {
    struct Case {
        const char* name;
        size_t reads;  // octets the client reads of what the server wrote
    };
    const Case cases[] = {
        {"the host takes what a client that reads nothing does not", 0},
        {"a client that read a little", 1000},
        {"a client that read a lot", 100 * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection;
        const uint64_t handed = connection.Fill();
        ASSERT_GT(handed, std::max<uint64_t>(c.reads, 16 * 1024)) << "the host buffered little";
        ASSERT_EQ(connection.Read(c.reads), c.reads);
        EXPECT_EQ(connection.Measured(handed, c.reads), c.reads);
        const net::ClientQueue queue =
            net::ClientUnread(connection.clientAddress, connection.serverAddress);
        EXPECT_TRUE(queue.answered);
        ASSERT_TRUE(queue.unread.has_value()) << "the client's socket was not found";
        EXPECT_GT(*queue.unread, 0u);
    }
}

TEST(ClientProgress, AClientThatReadEverythingReadEverything) {
    Connection connection;
    const std::string text(5000, 'y');
    ASSERT_EQ(::send(connection.server, text.data(), text.size(), 0), ssize_t(text.size()));
    ASSERT_EQ(connection.Read(text.size()), text.size());
    EXPECT_EQ(connection.Measured(text.size(), text.size()), text.size());
}

TEST(ClientProgress, AClientElsewhereOrGoneIsJudgedByItsHostsAcknowledgements) {
    Connection connection;
    const std::string text(3000, 'z');
    ASSERT_EQ(::send(connection.server, text.data(), text.size(), 0), ssize_t(text.size()));
    sockaddr_in elsewhere = connection.clientAddress;
    elsewhere.sin_addr.s_addr = inet_addr("192.0.2.7");
    EXPECT_FALSE(net::ClientUnread(elsewhere, connection.serverAddress).unread.has_value());
    EXPECT_EQ(net::ClientRead(connection.server, text.size(), elsewhere, connection.serverAddress),
              text.size())
        << "acknowledged, unread in its socket: read as far as anyone here can tell";
    ::close(connection.client);
    connection.client = -1;
    EXPECT_EQ(net::ClientRead(connection.server, text.size(), connection.clientAddress,
                              connection.serverAddress),
              text.size());
}

// On a loaded host the kernel may leave a question unanswered: the octets a client that reads
// nothing holds unread are then not taken for read (its stall would seem to end), and once the
// kernel answers again the measure is what the client read.
TEST(ClientProgress, AQuestionTheKernelLeavesUnansweredTellsNothing) {
    Connection connection;
    const std::string text(3000, 'w');
    ASSERT_EQ(::send(connection.server, text.data(), text.size(), 0), ssize_t(text.size()));
    ASSERT_EQ(connection.Measured(text.size(), 0), 0u) << "its own socket holds it all";
    const int silent = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    net::AskDiagnosticsOn(silent);
    const net::ClientQueue queue =
        net::ClientUnread(connection.clientAddress, connection.serverAddress);
    const std::optional<uint64_t> read = net::ClientRead(
        connection.server, text.size(), connection.clientAddress, connection.serverAddress);
    net::AskDiagnosticsOn(-1);
    ::close(silent);
    EXPECT_FALSE(queue.answered);
    EXPECT_EQ(read, std::nullopt);
    EXPECT_EQ(connection.Measured(text.size(), 0), 0u);
    ASSERT_EQ(connection.Read(1000), 1000u);
    EXPECT_EQ(connection.Measured(text.size(), 1000), 1000u);
}

}  // namespace
}  // namespace client_progress_test
