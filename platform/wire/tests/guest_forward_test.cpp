// A device inside slirp's network (a cellular router's telnet port) carried to a listener on
// the host's loopback: the guest's TCP segments, built here, open the host connection with
// their SYN (dropped when nothing listens), carry octets both ways, and end the host connection
// with their FIN, after which both slirp's connection and the guest's are reset; a listener
// that closes first gets the guest's connection reset once its last octets are through. The
// egress filter passes only the device's port; a device outside the wire's network is refused.
// Threads that send while the wire stops find the forward whole or gone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire/slirp_wire.h"

namespace guest_forward_test {
namespace {

using Frame = std::vector<uint8_t>;

constexpr uint32_t kGuest = 0xC0A80D32;   // 192.168.13.50
constexpr uint32_t kAlias = 0xC0A80D02;   // 192.168.13.2
constexpr uint32_t kDevice = 0xC0A80D1F;  // 192.168.13.31
constexpr uint16_t kDevicePort = 2332;
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10;
const uint8_t kGuestMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kDeviceMac[6] = {0x52, 0x55, 0xC0, 0xA8, 0x0D, 0x1F};

void Put16(Frame& f, uint16_t v) {
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v));
}
void Put32(Frame& f, uint32_t v) {
    Put16(f, uint16_t(v >> 16));
    Put16(f, uint16_t(v));
}
uint16_t Sum(uint32_t sum, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 2) {
        sum += uint32_t(p[i]) << 8 | (i + 1 < n ? p[i + 1] : 0u);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(~sum);
}

// A TCP segment from the guest to a destination.
Frame Segment(uint32_t destination, uint16_t port, uint32_t seq, uint32_t ack, uint8_t flags,
              const std::string& data = "", uint16_t sourcePort = 40001) {
    Frame f(kDeviceMac, kDeviceMac + 6);
    f.insert(f.end(), kGuestMac, kGuestMac + 6);
    Put16(f, 0x0800);
    Frame ip = {0x45, 0};
    Put16(ip, uint16_t(40 + data.size()));
    Put16(ip, 1);
    Put16(ip, 0x4000);
    ip.push_back(64);
    ip.push_back(6);
    Put16(ip, 0);
    Put32(ip, kGuest);
    Put32(ip, destination);
    const uint16_t ipSum = Sum(0, ip.data(), 20);
    ip[10] = uint8_t(ipSum >> 8);
    ip[11] = uint8_t(ipSum);
    Frame tcp;
    Put16(tcp, sourcePort);
    Put16(tcp, port);
    Put32(tcp, seq);
    Put32(tcp, ack);
    tcp.push_back(0x50);
    tcp.push_back(flags);
    Put16(tcp, 8192);
    Put16(tcp, 0);
    Put16(tcp, 0);
    tcp.insert(tcp.end(), data.begin(), data.end());
    const uint32_t pseudo = (kGuest >> 16) + (kGuest & 0xFFFF) + (destination >> 16) +
                            (destination & 0xFFFF) + 6 + uint32_t(tcp.size());
    const uint16_t tcpSum = Sum(pseudo, tcp.data(), tcp.size());
    tcp[16] = uint8_t(tcpSum >> 8);
    tcp[17] = uint8_t(tcpSum);
    f.insert(f.end(), ip.begin(), ip.end());
    f.insert(f.end(), tcp.begin(), tcp.end());
    return f;
}

struct Seen {
    uint32_t seq = 0, ack = 0;
    uint8_t flags = 0;
    std::string data;
};

// The TCP segments the wire delivered to the guest from the device, in order.
class Guest {
public:
    net::SlirpWire::Deliver Sink() {
        return [this](const uint8_t* f, size_t n) {
            if (n < 54 || f[12] != 0x08 || f[13] != 0x00 || f[14 + 9] != 6) {
                return;
            }
            const uint8_t* ip = f + 14;
            const uint8_t* tcp = ip + (ip[0] & 0x0F) * 4;
            const size_t total = size_t(ip[2] << 8 | ip[3]);
            const size_t header = size_t(tcp - ip) + size_t(tcp[12] >> 4) * 4;
            Seen s;
            s.seq =
                uint32_t(tcp[4]) << 24 | uint32_t(tcp[5]) << 16 | uint32_t(tcp[6]) << 8 | tcp[7];
            s.ack =
                uint32_t(tcp[8]) << 24 | uint32_t(tcp[9]) << 16 | uint32_t(tcp[10]) << 8 | tcp[11];
            s.flags = tcp[13];
            s.data.assign(reinterpret_cast<const char*>(ip + header), total - header);
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back(s);
            changed_.notify_all();
        };
    }
    // The next segment with any of the flags (or data, for flags 0) within two seconds.
    std::optional<Seen> Next(uint8_t flags) {
        std::unique_lock<std::mutex> guard(lock_);
        std::optional<Seen> found;
        changed_.wait_for(guard, std::chrono::seconds(2), [&] {
            while (read_ < seen_.size()) {
                const Seen& s = seen_[read_++];
                if (flags == 0 ? !s.data.empty() : (s.flags & flags) != 0) {
                    found = s;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    size_t read_ = 0;
};

// The device's simulator: a TCP listener on 127.0.0.1.
class Listener {
public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (conn_ >= 0) {
            ::close(conn_);
        }
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }
    bool Accept() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) {
            return false;
        }
        conn_ = ::accept(fd_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // What arrives within two seconds ("" at end of file).
    std::optional<std::string> Read() {
        pollfd p{conn_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) {
            return std::nullopt;
        }
        char buffer[256];
        const ssize_t n = ::read(conn_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    void Write(const std::string& text) {
        [[maybe_unused]] ssize_t n = ::write(conn_, text.data(), text.size());
    }
    void Hangup() {
        ::close(conn_);
        conn_ = -1;
    }

private:
    int fd_;
    int conn_ = -1;
    uint16_t port_ = 0;
};

class GuestForwardTest : public ::testing::Test {
protected:
    void SetUp() override {
        net::WireConfig config;
        config.address = kGuest;
        config.hostAlias = kAlias;
        config.log = [this](const std::string& line) { lines_.push_back(line); };
        ASSERT_TRUE(wire_.Start(config, guest_.Sink()));
    }
    void TearDown() override { wire_.Stop(); }

    void Send(const Frame& f) { wire_.Send(f.data(), f.size()); }
    // The guest asks for the device's hardware address (slirp learns the guest's from it).
    void Arp() {
        Frame f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        f.insert(f.end(), kGuestMac, kGuestMac + 6);
        Put16(f, 0x0806);
        Put16(f, 1);
        Put16(f, 0x0800);
        f.push_back(6);
        f.push_back(4);
        Put16(f, 1);
        f.insert(f.end(), kGuestMac, kGuestMac + 6);
        Put32(f, kGuest);
        f.insert(f.end(), 6, 0);
        Put32(f, kDevice);
        Send(f);
    }
    // The guest's handshake with the device: slirp's first sequence number.
    std::optional<uint32_t> Open(uint32_t seq) {
        Arp();
        Send(Segment(kDevice, kDevicePort, seq, 0, kSyn));
        const auto synAck = guest_.Next(kSyn);
        if (!synAck || synAck->ack != seq + 1) {
            return std::nullopt;
        }
        Send(Segment(kDevice, kDevicePort, seq + 1, synAck->seq + 1, kAck));
        return synAck->seq + 1;
    }

    net::SlirpWire wire_;
    Guest guest_;
    Listener device_;
    std::vector<std::string> lines_;
};

TEST_F(GuestForwardTest, AConnectionCarriesOctetsBothWaysAndEndsWithTheGuestsFin) {
    ASSERT_TRUE(wire_.AddGuestForward(kDevice, kDevicePort, device_.Port()));
    const auto device = Open(1000);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device_.Accept()) << "the SYN opened the host connection";
    device_.Write("\r\nPassword: ");
    const auto greeting = guest_.Next(0);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->data, "\r\nPassword: ");
    EXPECT_EQ(greeting->seq, *device);
    Send(Segment(kDevice, kDevicePort, 1001, *device + 12, kPsh | kAck, "73920\r"));
    EXPECT_EQ(device_.Read(), "73920\r");

    // The guest closes: the host connection ends, slirp's connection and the guest's are reset.
    Send(Segment(kDevice, kDevicePort, 1007, *device + 12, kFin | kAck));
    EXPECT_EQ(device_.Read(), "") << "end of file at the device";
    const auto reset = guest_.Next(kRst);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->seq, *device + 12) << "the guest's next expected octet";
    EXPECT_EQ(reset->ack, 1008u);
    // slirp's connection is gone: a segment on it is answered with slirp's own reset.
    Send(Segment(kDevice, kDevicePort, 1008, *device + 12, kAck));
    EXPECT_TRUE(guest_.Next(kRst)) << "slirp no longer knows the connection";
}

TEST_F(GuestForwardTest, ADeviceThatClosesFirstResetsTheGuestAfterItsLastOctets) {
    ASSERT_TRUE(wire_.AddGuestForward(kDevice, kDevicePort, device_.Port()));
    const auto device = Open(5000);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device_.Accept());
    device_.Write("bye");
    device_.Hangup();
    const auto last = guest_.Next(0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data, "bye");
    const auto reset = guest_.Next(kRst);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->seq, *device + 3);
}

TEST_F(GuestForwardTest, NothingListeningDropsTheConnectionAttempt) {
    uint16_t closed = 0;
    {
        Listener gone;
        closed = gone.Port();
    }
    ASSERT_TRUE(wire_.AddGuestForward(kDevice, kDevicePort, closed));
    for (int attempt = 0; attempt < 2; ++attempt) {
        Send(Segment(kDevice, kDevicePort, 1, 0, kSyn));
    }
    EXPECT_FALSE(guest_.Next(kSyn)) << "no SYN-ACK: the controller's connect fails";
    ASSERT_EQ(lines_.size(), 1u) << "reported once";
    EXPECT_EQ(lines_[0], "net: nothing listens on 127.0.0.1:" + std::to_string(closed) +
                             " for 192.168.13.31:2332\n");
}

TEST_F(GuestForwardTest, OnlyADeviceOnTheWiresNetworkIsTaken) {
    struct Case {
        uint32_t address;
        bool taken;
    };
    const Case cases[] = {{0x0A00021F, false},
                          {kAlias, false},
                          {kGuest, false},
                          {0xC0A80D03, false},
                          {kDevice, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(wire_.AddGuestForward(c.address, kDevicePort, device_.Port()), c.taken);
    }
    // Other ports of the device stay behind the egress filter.
    const uint64_t before = wire_.Dropped();
    Send(Segment(kDevice, 23, 1, 0, kSyn));
    EXPECT_EQ(wire_.Dropped(), before + 1);
}

// The controller's threads open connections to the device while the wire stops (a restart of
// the board): each finds the forward whole or gone, never freed under it. The device takes no
// connection, so that once its queue is full each attempt holds its sender in the forward for
// the whole connect wait, across the stop; under ThreadSanitizer a forward freed meanwhile is
// reported.
TEST_F(GuestForwardTest, SendersFindTheForwardWholeOrGoneWhileTheWireStops) {
    ASSERT_TRUE(wire_.AddGuestForward(kDevice, kDevicePort, device_.Port()));
    constexpr int kSenders = 2;
    constexpr int kBeforeStop = 10;  // attempts: more than the device's queue holds
    constexpr int kAfterStop = 100;  // attempts of each sender once the wire has stopped
    std::atomic<bool> stopped{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            auto port = uint16_t(20000 + 10000 * t);
            for (int after = 0; after < kAfterStop; after += stopped ? 1 : 0) {
                Send(Segment(kDevice, kDevicePort, 1, 0, kSyn, "", ++port));
                ++sent;
            }
        });
    }
    while (sent < kBeforeStop) {
        std::this_thread::yield();
    }
    wire_.Stop();
    stopped = true;
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_GE(sent.load(), kBeforeStop + kSenders * kAfterStop);
}

}  // namespace
}  // namespace guest_forward_test
