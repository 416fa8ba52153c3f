// The TCP far end of a UART: one peer at a time; a peer that closes, or only ends what it sends,
// has left once another connects, and the one waiting behind it is served. Until then a peer
// that only ended what it sends still gets what the UART sends.
#include "platform/sim/uart_stream.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/sim/hw.h"
#include "platform/sim/tests/loopback_socket.h"
#include "platform/sim/uic.h"

namespace uart_stream_test {
namespace {

constexpr uint32_t kBase = sim::Uart16550::kPort0Base;
constexpr uint32_t kSource = sim::Uart16550::kPort0Source;
constexpr std::chrono::milliseconds kPatience(10000);

// What a peer reads on fd until `count` bytes came or the line stayed quiet for `wait_ms`.
std::string ReadUpTo(int fd, size_t count, int wait_ms) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < count && ::poll(&p, 1, wait_ms) == 1) {
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        got.append(chunk, size_t(n));
    }
    return got;
}

class UartTcpEndTest : public ::testing::Test {
protected:
    UartTcpEndTest() : uart_(kBase, kSource, &uic_) {
        uic_.Attach();
        uart_.Attach();
        std::string refusal;
        end_ = sim::UartStream::ListenTcp(uart_, 0, "UART 0", &refusal);
        hw::Write8(kBase + 2, 0x07);  // FIFOs on
    }
    ~UartTcpEndTest() override {
        end_.reset();
        uart_.Detach();
        uic_.Detach();
    }

    // receiveBuffer: the socket's receive buffer (0: the system's).
    int Connect(int receiveBuffer = 0) {
        const std::string& path = end_->Path();
        const int fd = testing_support::ConnectLoopback(
            uint16_t(std::stoi(path.substr(path.find(':') + 1))), receiveBuffer);
        EXPECT_GE(fd, 0);
        return fd;
    }
    // What the firmware reads from the UART until `count` bytes came or the patience ran out.
    std::string Received(size_t count, std::chrono::milliseconds patience = kPatience) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (hw::Read8(kBase + 5) & 0x01) {
                text += char(hw::Read8(kBase));
            } else {
                ::poll(nullptr, 0, 1);
            }
        }
        return text;
    }
    // What the firmware writes reaches the peer on fd: the bytes read there within `wait_ms`.
    std::string Exchange(int fd, const std::string& text, int wait_ms) {
        for (char c : text) {
            hw::Write8(kBase, uint8_t(c));
        }
        return ReadUpTo(fd, text.size(), wait_ms);
    }

    sim::Uic uic_;
    sim::Uart16550 uart_;
    std::unique_ptr<sim::UartStream> end_;
};

TEST_F(UartTcpEndTest, EachPeerIsServedOnceTheOneBeforeHasLeft) {
    ASSERT_NE(end_, nullptr);
    struct Leaving {
        const char* how;
        bool closes;  // else it only shuts down its sending side
    };
    int peer = Connect();
    for (const Leaving& leave :
         {Leaving{"close", true}, Leaving{"end of file", false}, Leaving{"close again", true}}) {
        SCOPED_TRACE(leave.how);
        ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
        EXPECT_EQ(Received(2), "ab");
        EXPECT_EQ(Exchange(peer, "xy", 5000), "xy");
        // The next peer waits while this one is connected.
        const int next = Connect();
        ASSERT_EQ(::send(next, "c", 1, 0), 1);
        EXPECT_EQ(Received(1, std::chrono::milliseconds(300)), "")
            << "a second peer is not served meanwhile";
        if (leave.closes) {
            ::close(peer);
        } else {
            ::shutdown(peer, SHUT_WR);
        }
        EXPECT_EQ(Received(1), "c");
        EXPECT_EQ(Exchange(next, "z", 5000), "z");
        if (!leave.closes) {
            ::close(peer);
        }
        peer = next;
    }
    // Ending what it sends with no one waiting: the peer still gets the answers.
    ASSERT_EQ(::send(peer, "q", 1, 0), 1);
    ::shutdown(peer, SHUT_WR);
    EXPECT_EQ(Received(1), "q");
    EXPECT_EQ(Exchange(peer, "answer", 5000), "answer");
    ::close(peer);
    // The next peer is taken although the one before never got to say more.
    const int last = Connect();
    ASSERT_EQ(::send(last, "e", 1, 0), 1);
    EXPECT_EQ(Received(1), "e");
    EXPECT_EQ(Exchange(last, "f", 5000), "f");
    ::close(last);
}

// The firmware writing `count` bytes (a counting pattern) as fast as the transmitter takes
// them: how many were written before the transmitter stayed busy for `patience`.
size_t Transmit(size_t count, std::chrono::milliseconds patience) {
    size_t written = 0;
    auto stuck = std::chrono::steady_clock::now() + patience;
    while (written < count && std::chrono::steady_clock::now() < stuck) {
        if ((hw::Read8(kBase + 5) & 0x20) == 0) {  // THRE: the FIFO is empty
            std::this_thread::yield();
            continue;
        }
        for (size_t i = 0; i < sim::Uart16550::kFifo && written < count; ++i) {
            hw::Write8(kBase, uint8_t(written++));
        }
        stuck = std::chrono::steady_clock::now() + patience;
    }
    return written;
}

// A line without flow control: while no peer takes what the UART sends (none is connected, or
// its socket is full), the UART sends on and what finds the buffer full is lost; the buffer
// keeps the oldest bytes for the peer. A peer that leaves the buffer full is not read either,
// until it reads.
TEST_F(UartTcpEndTest, WhatNoPeerTakesIsLostAndTheUartSendsOn) {
    constexpr size_t kSent = 2 << 20;  // far more than the buffers hold
    struct Case {
        const char* what;
        bool connected;
    };
    for (const Case& c : {Case{"no peer", false}, Case{"a peer that does not read", true}}) {
        SCOPED_TRACE(c.what);
        const uint64_t droppedBefore = end_->Dropped();
        int peer = -1;
        if (c.connected) {
            peer = Connect(64 << 10);  // full sooner
            ASSERT_EQ(::send(peer, "a", 1, 0), 1);
            EXPECT_EQ(Received(1), "a");
        }
        EXPECT_EQ(Transmit(kSent, std::chrono::seconds(10)), kSent) << "the transmitter never "
                                                                       "waits for long";
        const uint64_t dropped = end_->Dropped() - droppedBefore;
        EXPECT_GT(dropped, 0u);
        if (c.connected) {
            ASSERT_EQ(::send(peer, "b", 1, 0), 1);
            EXPECT_EQ(Received(1, std::chrono::milliseconds(500)), "")
                << "not read while it leaves the buffer full";
        } else {
            peer = Connect();
        }
        // What was not lost arrives in order, from the first byte sent. A segment the peer's
        // full socket dropped meanwhile comes again only when the host's retransmission timer,
        // backed off while the peer did not read, runs out: seconds on a loaded machine.
        const std::string got = ReadUpTo(peer, kSent - dropped, int(kPatience.count()) * 3);
        ASSERT_EQ(got.size(), kSent - dropped);
        size_t gap = got.size();
        for (size_t i = 0; i < got.size(); ++i) {
            if (uint8_t(got[i]) != uint8_t(i)) {
                gap = i;
                break;
            }
        }
        EXPECT_GE(gap, sim::UartStream::kOutLimit);
        if (c.connected) {
            EXPECT_EQ(Received(1), "b") << "read again once it read";
        } else {
            EXPECT_EQ(got.size(), sim::UartStream::kOutLimit) << "the buffer's bytes only";
        }
        ::close(peer);
    }
}

}  // namespace
}  // namespace uart_stream_test
