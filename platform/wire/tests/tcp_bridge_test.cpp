// The bridge's host side against real loopback clients: which of them reach the controller (the
// SYNs the bridge sends it), driven round by round as the wire drives it.

#include "platform/wire/tcp_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tcp_bridge_test {
namespace {

using net::TcpBridge;
using net::TcpSegment;

constexpr uint16_t kPort = 161;

uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A free host port; another process may take it between the asking and the listen.
        for (int tries = 0; tries < 20 && hostPort_ == 0; ++tries) {
            const uint16_t free = FreePort();
            if (free != 0 && bridge_.Listen(kPort, free) == 0) {
                hostPort_ = free;
            }
        }
        ASSERT_NE(hostPort_, 0);
    }
    void TearDown() override {
        for (const int fd : clients_) {
            ::close(fd);
        }
    }

    // A client connected (loopback completes the handshake at once) that has sent `request`.
    int Connect(const char* request, int receiveBuffer = 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer != 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(hostPort_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::send(fd, request, strlen(request), MSG_NOSIGNAL), ssize_t(strlen(request)));
        clients_.push_back(fd);
        return fd;
    }
    void Reset(int fd) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(fd);
        std::erase(clients_, fd);
    }
    static uint16_t PortOf(int fd) {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }

    // One round of the wire: the bridge's sockets polled (waiting at most `waitMs` for one),
    // then served.
    void Round(int waitMs) {
        std::vector<pollfd> fds;
        bridge_.Fill(fds, false, NowMs());
        ::poll(fds.data(), fds.size(), waitMs);
        bridge_.Serve(fds, 0, NowMs());
        std::vector<TcpBridge::Question> questions = bridge_.TakeQuestions();
        TcpBridge::Ask(questions);
        bridge_.Answered(questions, NowMs());
    }
    // Rounds until `done` holds, for a second at most.
    template <typename Done>
    bool RoundsUntil(Done done) {
        for (int i = 0; i < 50 && !done(); ++i) {
            Round(20);
        }
        return done();
    }

    // As the controller: a segment of the connection of the client at clientPort.
    void FromController(uint16_t clientPort, uint32_t seq, uint32_t ack, uint8_t flags,
                        const std::vector<uint8_t>& data = {}) {
        TcpSegment s;
        s.source = TcpBridge::Config{}.controller;
        s.destination = TcpBridge::Config{}.alias;
        s.sourcePort = kPort;
        s.destinationPort = clientPort;
        s.seq = seq;
        s.ack = ack;
        s.flags = flags;
        s.window = 65535;
        s.mss = (flags & TcpSegment::kSyn) != 0 ? 1460 : 0;
        s.data = data.data();
        s.length = data.size();
        const std::vector<uint8_t> frame = net::MakeTcpFrame({}, {}, s);
        ASSERT_TRUE(bridge_.FromController(frame.data(), frame.size(), NowMs()));
    }

    // As the controller: `octets` of answers from seq on, in the segments the relay takes; returns
    // the sequence number after them.
    uint32_t Answers(uint16_t clientPort, uint32_t seq, uint32_t ack, size_t octets) {
        for (size_t given = 0; given < octets;) {
            const size_t n = std::min<size_t>(net::TcpRelay::kTakenSegment, octets - given);
            FromController(clientPort, seq, ack, TcpSegment::kAck, std::vector<uint8_t>(n, 'a'));
            seq += uint32_t(n);
            given += n;
        }
        return seq;
    }

    struct Sent {
        uint32_t seq, ack;
        uint8_t flags;
        uint16_t window;
        size_t length;
    };
    // The SYNs the controller was sent, by the client's port, and every segment.
    std::vector<uint16_t> syns_;
    std::vector<Sent> sent_;
    TcpBridge bridge_{TcpBridge::Config{}, [this](std::vector<uint8_t> frame) {
                          TcpSegment s;
                          net::MacAddress from;
                          if (!net::ReadTcpFrame(frame.data(), frame.size(), &s, &from)) {
                              return;
                          }
                          sent_.push_back({s.seq, s.ack, s.flags, s.window, s.length});
                          if (s.Has(TcpSegment::kSyn)) {
                              EXPECT_EQ(s.destinationPort, kPort);
                              syns_.push_back(s.sourcePort);
                          }
                      }};
    uint16_t hostPort_ = 0;
    std::vector<int> clients_;
};

// A client accepted, that then resets before the next round, never takes a place in the
// controller's queue; one that stays reaches it at the next round.
TEST_F(Bridge, OnlyAClientStillThereAfterItsFirstRoundReachesTheController) {
    const int gone = Connect("gone");
    ASSERT_TRUE(RoundsUntil([&] { return bridge_.Connections() == 1; })) << "accepted";
    EXPECT_TRUE(syns_.empty()) << "not opened at its accept";
    Reset(gone);
    ASSERT_TRUE(RoundsUntil([&] { return bridge_.Connections() == 0; }))
        << "the reset is seen and the connection forgotten";
    EXPECT_TRUE(syns_.empty()) << "the controller never saw the client that reset";

    const int stays = Connect("request");
    ASSERT_TRUE(RoundsUntil([&] { return !syns_.empty(); })) << "the client that stays is opened";
    EXPECT_EQ(syns_, std::vector<uint16_t>{PortOf(stays)});
    EXPECT_EQ(bridge_.Connections(), 1u);
}

// A burst of clients that reset at once, beside one that stays: only the one that stays reaches
// the controller.
TEST_F(Bridge, ABurstOfResettersLeavesOnlyTheClientThatStays) {
    for (int i = 0; i < 10; ++i) {
        Reset(Connect("gone"));
    }
    const int stays = Connect("request");
    ASSERT_TRUE(RoundsUntil([&] { return !syns_.empty(); }));
    Round(0);
    EXPECT_EQ(syns_, std::vector<uint16_t>{PortOf(stays)});
    EXPECT_EQ(bridge_.Connections(), 1u);
}

// A client that reads its answers as they come opens the window again at once: it is asked
// what it has read as soon as half the window is used, not at the slower asking of a client
// with octets unread.
TEST_F(Bridge, AClientThatReadsAtOnceFindsItsWindowOpenedAtOnce) {
    const int client = Connect("request");
    ASSERT_TRUE(RoundsUntil([&] { return !syns_.empty(); }));
    const uint16_t port = syns_.front();
    const uint32_t iss = sent_.back().seq;
    constexpr uint32_t kControllerIss = 5000;
    FromController(port, kControllerIss, iss + 1, TcpSegment::kSyn | TcpSegment::kAck);
    const uint16_t opened = sent_.back().window;
    ASSERT_EQ(opened, net::TcpRelay::kWindow);

    // Answers of just over half the window, in the segments the relay takes; the client reads
    // them all.
    uint32_t seq = kControllerIss + 1;
    const std::vector<uint8_t> piece(net::TcpRelay::kTakenSegment, 'a');
    size_t given = 0;
    while (given <= net::TcpRelay::kWindow / 2) {
        FromController(port, seq, iss + 1 + 7, TcpSegment::kAck, piece);
        seq += uint32_t(piece.size());
        given += piece.size();
    }
    ASSERT_LT(sent_.back().window, opened - net::TcpRelay::kWindow / 2) << "the window closing";
    std::vector<uint8_t> got(given);
    size_t read = 0;
    while (read < given) {
        const ssize_t n = ::recv(client, got.data() + read, given - read, 0);
        ASSERT_GT(n, 0);
        read += size_t(n);
    }
    // Rounds of a millisecond, well short of the slower asking (a question the kernel left
    // unanswered is asked again).
    for (int i = 0; i < 20 && sent_.back().window != opened; ++i) {
        Round(1);
    }
    EXPECT_EQ(sent_.back().window, opened) << "the opened window is told without waiting";
    EXPECT_EQ(sent_.back().ack, seq);
}

// A client that shuts its sending down behind answers it has not read: once the controller has
// answered and closed, the host connection lingers while its octets are on their way. It is let
// go once they are taken, and also once the client resets (the host's kernel then still counts
// the octets it never sent); a client that is still there and reads nothing keeps it.
TEST_F(Bridge, ALingeringConnectionIsLetGoOnceItsClientHasTakenAllOrGone) {
    enum class Then { kReads, kResets, kStays };
    struct Case {
        const char* name;
        Then then;
        size_t lingering;  // after the client's move
    };
    const Case cases[] = {
        {"reads everything", Then::kReads, 0},
        {"resets with its answers unread", Then::kResets, 0},
        {"stays and reads nothing", Then::kStays, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        syns_.clear();
        sent_.clear();
        const int client = Connect("request", 2048);
        ASSERT_TRUE(RoundsUntil([&] { return !syns_.empty(); }));
        const uint16_t port = syns_.front();
        const uint32_t iss = sent_.back().seq;
        constexpr uint32_t kControllerIss = 9000;
        FromController(port, kControllerIss, iss + 1, TcpSegment::kSyn | TcpSegment::kAck);
        ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
        ASSERT_TRUE(RoundsUntil([&] {
            return !sent_.empty() && (sent_.back().flags & TcpSegment::kFin) != 0;
        })) << "the client's end reaches the controller";
        const uint32_t afterFin = sent_.back().seq + uint32_t(sent_.back().length) + 1;

        // Answers beyond what the client's small buffer holds, then the controller's close.
        constexpr size_t kAnswers = 6145;
        const uint32_t seq = Answers(port, kControllerIss + 1, afterFin, kAnswers);
        FromController(port, seq, afterFin, TcpSegment::kFin | TcpSegment::kAck);
        ASSERT_TRUE(RoundsUntil([&] { return bridge_.Connections() == 0; }))
            << "both ends closed in order";
        ASSERT_TRUE(RoundsUntil([&] { return bridge_.Closing() == 0; }));
        ASSERT_EQ(bridge_.Lingering(), 1u) << "octets still on their way to the client";

        if (c.then == Then::kReads) {
            // Read as the rounds go on: the end comes when the lingering socket is let go.
            std::vector<uint8_t> got(kAnswers + 1);
            size_t read = 0;
            bool ended = false;
            for (int round = 0; round < 100 && !ended; ++round) {
                Round(10);
                ssize_t n = 0;
                while ((n = ::recv(client, got.data() + read, got.size() - read, MSG_DONTWAIT)) >
                       0) {
                    read += size_t(n);
                }
                ended = n == 0;
            }
            EXPECT_TRUE(ended);
            EXPECT_EQ(read, kAnswers) << "every answer, then the end";
        } else if (c.then == Then::kResets) {
            Reset(client);
        }
        RoundsUntil([&] { return bridge_.Lingering() == c.lingering; });
        Round(0);
        EXPECT_EQ(bridge_.Lingering(), c.lingering);
        bridge_.Close();
        ASSERT_EQ(bridge_.Listen(kPort, hostPort_), 0);
    }
}

// A half-closer that reads its answers after both ends have closed: the controller's connection
// is gone then, and, as a stack does, the controller resets whatever segment still comes for it.
// The client still gets every answer, then the end.
TEST_F(Bridge, AHalfCloserGetsEveryAnswerAfterTheControllersConnectionIsGone) {
    const int client = Connect("request", 2048);
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    ASSERT_TRUE(RoundsUntil([&] { return !syns_.empty(); }));
    const uint16_t port = syns_.front();
    const uint32_t iss = sent_.back().seq;
    constexpr uint32_t kControllerIss = 7000;
    FromController(port, kControllerIss, iss + 1, TcpSegment::kSyn | TcpSegment::kAck);
    ASSERT_TRUE(RoundsUntil([&] {
        return !sent_.empty() && (sent_.back().flags & TcpSegment::kFin) != 0;
    })) << "the client's end reaches the controller";
    const uint32_t afterFin = sent_.back().seq + uint32_t(sent_.back().length) + 1;

    // Answers of nearly the relay's whole window, beyond what the host's buffers hold, then the
    // controller's FIN; once it is acknowledged the connection is gone.
    constexpr size_t kAnswers = net::TcpRelay::kWindow - 384;
    const uint32_t seq = Answers(port, kControllerIss + 1, afterFin, kAnswers);
    FromController(port, seq, afterFin, TcpSegment::kFin | TcpSegment::kAck);
    ASSERT_EQ(sent_.back().ack, seq + 1) << "the controller's FIN is acknowledged";
    size_t answered = sent_.size();

    constexpr size_t kPiece = 1000;
    std::vector<uint8_t> got(kAnswers + 1);
    size_t read = 0;
    int error = 0;
    bool ended = false;
    for (int round = 0; round < 1000 && !ended && error == 0; ++round) {
        Round(10);
        for (; answered < sent_.size(); ++answered) {
            if ((sent_[answered].flags & TcpSegment::kRst) == 0) {
                FromController(port, sent_[answered].ack, 0, TcpSegment::kRst);
            }
        }
        // A piece a round: what the relay still holds goes while the client reads.
        const ssize_t n = ::recv(client, got.data() + read,
                                 std::min<size_t>(kPiece, got.size() - read), MSG_DONTWAIT);
        read += n > 0 ? size_t(n) : 0;
        ended = n == 0;
        error = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? errno : 0;
    }
    EXPECT_TRUE(ended) << "not the end of stream: " << std::strerror(error);
    EXPECT_EQ(read, kAnswers) << "every answer";
}

// Out of descriptors, run in a child of its own (the open-file limit is the process's): a
// newcomer is accepted and reset at once rather than left waiting, the listener does not wake
// the rounds meanwhile, and once descriptors are free again the next client reaches the
// controller. Returns what went wrong, empty when nothing did.
std::string ServeOutOfDescriptors() {
    std::vector<uint16_t> syns;
    TcpBridge bridge(TcpBridge::Config{}, [&syns](std::vector<uint8_t> frame) {
        TcpSegment s;
        net::MacAddress from;
        if (net::ReadTcpFrame(frame.data(), frame.size(), &s, &from) && s.Has(TcpSegment::kSyn)) {
            syns.push_back(s.sourcePort);
        }
    });
    uint16_t hostPort = 0;
    for (int tries = 0; tries < 20 && hostPort == 0; ++tries) {
        const uint16_t free = FreePort();
        if (free != 0 && bridge.Listen(kPort, free) == 0) {
            hostPort = free;
        }
    }
    if (hostPort == 0) {
        return "no port to listen on";
    }
    // Rounds as the wire runs them; the count of those whose poll found something.
    auto rounds = [&bridge](int count, int waitMs) {
        int woken = 0;
        for (int i = 0; i < count; ++i) {
            std::vector<pollfd> fds;
            bridge.Fill(fds, false, NowMs());
            woken += ::poll(fds.data(), fds.size(), waitMs) > 0 ? 1 : 0;
            bridge.Serve(fds, 0, NowMs());
        }
        return woken;
    };
    const int told = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int served = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(hostPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Every descriptor under a low limit taken.
    const rlimit low{64, 64};
    if (told < 0 || served < 0 || ::setrlimit(RLIMIT_NOFILE, &low) != 0) {
        return "no low limit";
    }
    std::vector<int> taken;
    for (int fd = 0; (fd = ::dup(0)) >= 0;) {
        taken.push_back(fd);
    }
    if (::connect(told, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        return "the first client cannot connect";
    }
    rounds(1, 1000);
    if (rounds(10, 20) != 0) {
        return "the rounds are woken while no descriptor is free";
    }
    char octet = 0;
    if (::recv(told, &octet, 1, MSG_DONTWAIT) >= 0 || errno != ECONNRESET) {
        return "the newcomer was not reset";
    }
    if (bridge.Refused() != 1 || bridge.Connections() != 0 || !syns.empty()) {
        return "the newcomer reached the controller or was not counted";
    }

    for (const int fd : taken) {
        ::close(fd);
    }
    if (::connect(served, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        return "the second client cannot connect";
    }
    for (int i = 0; i < 100 && syns.empty(); ++i) {
        rounds(1, 20);
    }
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(served, reinterpret_cast<sockaddr*>(&own), &length);
    if (syns != std::vector<uint16_t>{ntohs(own.sin_port)}) {
        return "the client after the descriptors came free did not reach the controller";
    }
    return "";
}

TEST(BridgeOutOfDescriptors, TellsNewcomersAndServesAgainOnceDescriptorsAreFree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = ServeOutOfDescriptors();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace tcp_bridge_test
