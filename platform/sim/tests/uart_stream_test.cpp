// The TCP far end of a UART: one peer at a time; a peer that closes, or only ends what it sends,
// has left once another connects, and the one waiting behind it is served. Until then a peer
// that only ended what it sends still gets what the UART sends.
#include "platform/sim/uart_stream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/sim/hw.h"
#include "platform/sim/uic.h"

namespace uart_stream_test {
namespace {

constexpr uint32_t kBase = sim::Uart16550::kPort0Base;
constexpr uint32_t kSource = sim::Uart16550::kPort0Source;
constexpr std::chrono::milliseconds kPatience(10000);

class UartTcpEndTest : public ::testing::Test {
protected:
    UartTcpEndTest() : uart_(kBase, kSource, &uic_) {
        uic_.Attach();
        uart_.Attach();
        end_ = sim::UartStream::ListenTcp(uart_, 0);
        hw::Write8(kBase + 2, 0x07);  // FIFOs on
    }
    ~UartTcpEndTest() override {
        end_.reset();
        uart_.Detach();
        uic_.Detach();
    }

    int Connect() {
        const std::string& path = end_->Path();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(std::stoi(path.substr(path.find(':') + 1))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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
        std::string got;
        pollfd p{fd, POLLIN, 0};
        while (got.size() < text.size() && ::poll(&p, 1, wait_ms) == 1) {
            char chunk[64];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            got.append(chunk, size_t(n));
        }
        return got;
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

}  // namespace
}  // namespace uart_stream_test
