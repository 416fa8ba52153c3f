// The bridge's host sockets closed on the closer's thread: a reset at once, an orderly end once
// the client has taken everything it was sent, and nothing left open when the closer goes.

#include "platform/wire/host_closer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/wire/tests/loopback_connection.h"

namespace host_closer_test {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// A loopback connection whose server end is the closer's to close.
struct Pair : net_test::LoopbackConnection {
    Pair() : LoopbackConnection(4096) {}
    ~Pair() { ::close(client); }
    // Reads until the end: the octets read and how it ended (0, or the error).
    std::pair<size_t, int> ReadToEnd() const {
        std::vector<char> buffer(65536);
        size_t got = 0;
        for (;;) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) {
                return {got, ETIMEDOUT};
            }
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                got += size_t(n);
            } else {
                return {got, n == 0 ? 0 : errno};
            }
        }
    }
    // Whether the end (or a reset) has come without reading anything.
    bool Ended() const {
        pollfd p{client, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
    }
};

TEST(HostCloser, ClosesAtOnceOrOnceTheClientHasTakenAll) {
    enum class Client { kHasAll, kLeavesUnread };
    struct Case {
        const char* name;
        bool reset;
        Client client;
        bool lingers;
        int ending;  // what the client's last read meets
    };
    const Case cases[] = {
        {"orderly, everything taken", false, Client::kHasAll, false, 0},
        {"orderly, octets still to take", false, Client::kLeavesUnread, true, 0},
        {"reset", true, Client::kHasAll, false, ECONNRESET},
        {"reset, octets still to take", true, Client::kLeavesUnread, false, ECONNRESET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::HostCloser closer;
        Pair pair;
        const size_t sent = c.client == Client::kLeavesUnread ? pair.Fill() : 0;
        closer.Close(pair.server, c.reset);
        ASSERT_TRUE(WaitFor([&] { return closer.Pending() == 0; }));
        EXPECT_EQ(closer.Lingering(), c.lingers ? 1u : 0u);
        EXPECT_EQ(closer.Closed(), c.lingers ? 0u : 1u);
        if (c.lingers) {
            EXPECT_FALSE(pair.Ended()) << "no end before the client has taken all";
        }
        const auto [got, ending] = pair.ReadToEnd();
        EXPECT_EQ(ending, c.ending);
        if (!c.reset) {
            EXPECT_EQ(got, sent) << "every octet before the end";
        }
        ASSERT_TRUE(WaitFor([&] { return closer.Closed() == 1; }));
        EXPECT_EQ(closer.Lingering(), 0u);
    }
}

TEST(HostCloser, ALingeringSocketWhoseClientResetsIsLetGo) {
    net::HostCloser closer;
    Pair pair;
    pair.Fill();
    closer.Close(pair.server, false);
    ASSERT_TRUE(WaitFor([&] { return closer.Lingering() == 1; }));
    net::HostCloser::CloseWithReset(pair.client);
    pair.client = ::socket(AF_INET, SOCK_STREAM, 0);  // for the destructor
    EXPECT_TRUE(WaitFor([&] { return closer.Closed() == 1 && closer.Lingering() == 0; }));
}

TEST(HostCloser, GoingClosesWhatItStillHolds) {
    Pair pair;
    size_t sent = 0;
    {
        net::HostCloser closer;
        sent = pair.Fill();
        closer.Close(pair.server, false);
        ASSERT_TRUE(WaitFor([&] { return closer.Lingering() == 1; }));
    }
    // The host's kernel still delivers what the socket held, then the end.
    const auto [got, ending] = pair.ReadToEnd();
    EXPECT_EQ(ending, 0);
    EXPECT_EQ(got, sent);
}

}  // namespace
}  // namespace host_closer_test
