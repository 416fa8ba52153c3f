// The SNTP client: which answers it takes and the offset and delay it finds in them, and its
// passes against a server on the second instance of a wire, the global time corrected by each
// accepted answer.

#include "comm/services/sntp_client.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/data_base.h"
#include "store/object_ids.h"
#include "store/time_registers.h"

namespace sntp_client_test {
namespace {

using Packet = std::array<uint8_t, CSNTP_Client::kPacketRecord>;

void Put32(uint8_t* p, uint32_t v) {
    // Writes v most significant octet first, as NTP fields are laid out.
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A request sent at NTP second t1 (fraction 0x1234), as the client keeps it.
Packet Request(uint32_t t1) {
    // 0x1B is version 3 in client mode. The transmit time at octet 40 is copied to octet 24.
    Packet p{};
    p[0] = 0x1B;
    Put32(&p[40], t1);
    Put32(&p[44], 0x1234);
    std::memcpy(&p[24], &p[40], 8);
    return p;
}

// Stratum 0 marks a kiss-o'-death answer. Answer then puts the "RATE" code at octet 12.
constexpr uint8_t kKissStratum = 0;

// A server's answer to the request, received at t2 and sent at t3.
Packet Answer(const Packet& request, uint32_t t2, uint32_t t3, uint8_t mode = 4,
              uint8_t stratum = 2) {
    // Version 3 with the given mode in the low three bits. The origin at octet 24 repeats the
    // request's transmit time, followed by receive t2 at 32 and transmit t3 at 40.
    Packet p{};
    p[0] = uint8_t(0x18 | mode);
    p[1] = stratum;
    if (stratum == kKissStratum) {
        std::memcpy(&p[12], "RATE", 4);
    }
    std::memcpy(&p[24], &request[40], 8);
    Put32(&p[32], t2);
    Put32(&p[40], t3);
    Put32(&p[44], 0x9999);
    return p;
}

TEST(SntpCheckAnswer, OffsetsDelaysAndRefusals) {
    // The offset is ((t2-t1)+(t3-t4))/2, rounded toward zero, and the delay is (t4-t1)-(t3-t2).
    // For example, with t2=t3=T+101 and t4=T+2, the offset is (101+99)/2=100 and the delay is
    // 2-0=2. With t2=T-7 and t3=t4=T, -7/2 gives -3.
    constexpr uint32_t T = 3900000000u;
    const Packet request = Request(T);
    const Packet noAnswer{};
    struct Case {
        const char* what;
        Packet answer;
        uint32_t t4;
        SntpCheck check;
        int32_t offset;
        int32_t delay;
    };
    Packet wrongOrigin = Answer(request, T + 10, T + 10);
    // Flipping one bit of the origin makes the answer no longer match the request, so it is
    // refused.
    wrongOrigin[31] ^= 1;
    Packet zeroReceive = Answer(request, 0, T + 10);
    Packet kissNotOurs = Answer(request, T + 10, T + 10, 4, kKissStratum);
    kissNotOurs[31] ^= 1;
    // With t2=T+10 and t3=T+11 the delay is 0-1=-1, which is reported as 0. The offset (10+11)/2
    // gives 10.
    const Case cases[] = {
        {"ten seconds ahead", Answer(request, T + 10, T + 10), T, SntpCheck::kAccepted, 10, 0},
        {"rounded toward zero", Answer(request, T - 7, T), T, SntpCheck::kAccepted, -3, 0},
        {"a second of flight each way", Answer(request, T + 101, T + 101), T + 2,
         SntpCheck::kAccepted, 100, 2},
        // The server's clock moved back between receive and send: the delay came out negative.
        {"negative delay counts as 0", Answer(request, T + 10, T + 11), T, SntpCheck::kAccepted, 10,
         0},
        {"broadcast mode", Answer(request, T + 10, T + 10, 5), T, SntpCheck::kNotServer, 0, 0},
        {"client mode", Answer(request, T + 10, T + 10, 3), T, SntpCheck::kNotServer, 0, 0},
        {"not our request", wrongOrigin, T, SntpCheck::kRefused, 0, 0},
        {"zero receive time", zeroReceive, T, SntpCheck::kRefused, 0, 0},
        {"kiss-o'-death", Answer(request, T + 10, T + 10, 4, kKissStratum), T,
         SntpCheck::kKissOfDeath, 0, 0},
        // ntpd's rate kiss carries the times it would have sent.
        {"kiss-o'-death with zero receive time", Answer(request, 0, 0, 4, kKissStratum), T,
         SntpCheck::kKissOfDeath, 0, 0},
        {"kiss-o'-death to another request", kissNotOurs, T, SntpCheck::kRefused, 0, 0},
        {"stratum 1", Answer(request, T + 10, T + 10, 4, 1), T, SntpCheck::kAccepted, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SntpAnswer a;
        // The fourth argument is the last accepted answer. An all-zero packet here means there is
        // no earlier answer to compare against.
        ASSERT_EQ(SntpCheckAnswer(c.answer.data(), kNtpPacketSize, request.data(), noAnswer.data(),
                                  c.t4, &a),
                  c.check);
        if (c.check == SntpCheck::kAccepted) {
            EXPECT_EQ(a.offset, c.offset);
            EXPECT_EQ(a.delay, c.delay);
        }
    }
    const Packet answer = Answer(request, T + 10, T + 10);
    SntpAnswer a;
    // An answer identical to the last accepted one is refused.
    EXPECT_EQ(SntpCheckAnswer(answer.data(), kNtpPacketSize, request.data(), answer.data(), T, &a),
              SntpCheck::kRefused)
        << "the same answer twice";
    EXPECT_EQ(
        SntpCheckAnswer(answer.data(), kNtpPacketSize - 1, request.data(), noAnswer.data(), T, &a),
        SntpCheck::kNotServer)
        << "a short datagram";
}

// Battery-backed time registers in memory.
class MemoryRegisters : public DbTimeRegisters {
public:
    // std::map::operator[] inserts a zero, so an address never written reads as 0.
    uint8_t Read(uint32_t address) override { return bytes_[address]; }
    void Write(uint32_t address, uint8_t value) override { bytes_[address] = value; }

private:
    std::map<uint32_t, uint8_t> bytes_;
};

// An NTP server on the second instance whose clock is the client's plus skew seconds.
class SntpClientTest : public testing_support::KernelTest {
protected:
    // The global time starts at kStart in the memory registers. Instance 1 carries the server
    // socket on the SNTP port. The client on instance 0 is configured for unicast to instance 1's
    // address, inside a kernel thread.
    void SetUp() override {
        db_.SetTimeRegisters(&registers_);
        db_.SetRegisterTime(dbo::globalTime, kStart, 0);
        Boot([](uint8_t*) { net_test::CreateWireInstances(); });
        Advance(1);
        InThread([this] {
            nx_udp_socket_create(&net_test::g_ips[1], &server_, "ntp server", 0, 0, 64, 8);
            nx_udp_socket_bind(&server_, CSNTP_Client::kPort, TX_NO_WAIT);
            client_.UseDatabase(&db_);
            client_.Initialize(&net_test::g_ips[0], nullptr, &net_test::g_pools[0]);
            client_.Configure(CSNTP_Client::kUnicast, net_test::kAddress[1]);
        });
    }
    void TearDown() override {
        // The kernel stops first and only then is the network's boot state ended.
        KernelTest::TearDown();
        net::EndOfBoot();
    }

    // Answers every request that waits, skew seconds ahead of the client's clock (twice when
    // asked to), from a server of the stratum given.
    int Serve(int32_t skew, bool twice = false, uint8_t stratum = 2) {
        // Each waiting request is answered with t2 = t3 = the client's clock + kNtpEraOffset +
        // skew. With the fixed fractions and no time passing between send and answer, the offset
        // the client finds is skew and the delay is 0. The tick at the end lets the answers cross
        // the wire.
        int served = 0;
        InThread([&] {
            NX_PACKET* packet = nullptr;
            while (nx_udp_socket_receive(&server_, &packet, TX_NO_WAIT) == NX_SUCCESS) {
                Packet request{};
                std::memcpy(request.data(), packet->nx_packet_prepend_ptr, kNtpPacketSize);
                nx_packet_release(packet);
                const uint32_t now = Now() + kNtpEraOffset + uint32_t(skew);
                const Packet answer = Answer(request, now, now, 4, stratum);
                for (int i = 0; i < (twice ? 2 : 1); ++i) {
                    NX_PACKET* out = nullptr;
                    nx_packet_allocate(&net_test::g_pools[1], &out, NX_UDP_PACKET, TX_NO_WAIT);
                    nx_packet_data_append(out, answer.data(), kNtpPacketSize, nullptr, TX_NO_WAIT);
                    nx_udp_socket_send(&server_, out, net_test::kAddress[0], CSNTP_Client::kPort);
                }
                ++served;
            }
        });
        Advance(1);
        return served;
    }
    bool Poll() {
        // The tick after the call lets a request the poll sent reach the server socket.
        bool set = false;
        InThread([&] { set = client_.Poll(); });
        Advance(1);
        return set;
    }
    uint32_t Now() const { return db_.GetRegisterTime(dbo::globalTime); }

    static constexpr uint32_t kStart = 1800000000u;
    MemoryRegisters registers_;
    CDataBase db_;
    CSNTP_Client client_;
    NX_UDP_SOCKET server_{};
};

TEST_F(SntpClientTest, RequestsOnTheIntervalAndSetsTheClock) {
    EXPECT_EQ(client_.Countdown(), 5u) << "as built";
    // With an interval of 3, three polls only count down and the fourth sends the request. Two
    // polls after sending, the countdown reads 1.
    client_.SetInterval(3);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_FALSE(Poll());
        EXPECT_EQ(Serve(0), 0) << "counting down, pass " << pass;
    }
    EXPECT_FALSE(Poll()) << "the request goes out";
    // The answer is sent twice. The first copy moves the clock by 3600, and the second copy
    // matches the accepted answer and is refused.
    EXPECT_EQ(Serve(3600, true), 1);
    EXPECT_TRUE(Poll()) << "the answer sets the clock";
    EXPECT_EQ(Now(), kStart + 3600);
    EXPECT_EQ(client_.TripDelay(), 0);
    EXPECT_FALSE(Poll()) << "its copy is the same answer";
    EXPECT_EQ(Now(), kStart + 3600);
    EXPECT_EQ(client_.Countdown(), 1u);
}

TEST_F(SntpClientTest, AKissOfDeathLeavesTheClock) {
    // With an interval of 1, the first poll counts down and the second sends the request.
    client_.SetInterval(1);
    EXPECT_FALSE(Poll());
    EXPECT_FALSE(Poll()) << "the request goes out";
    EXPECT_EQ(Serve(3600, false, kKissStratum), 1);
    // The kiss is counted and the clock is left at kStart.
    EXPECT_FALSE(Poll()) << "the kiss-o'-death is dropped";
    EXPECT_EQ(Now(), kStart);
    EXPECT_EQ(client_.KissesOfDeath(), 1u);
    // The next request, answered by a server that serves again, sets the clock.
    EXPECT_FALSE(Poll());
    EXPECT_EQ(Serve(7200), 1);
    EXPECT_TRUE(Poll());
    EXPECT_EQ(Now(), kStart + 7200);
    EXPECT_EQ(client_.KissesOfDeath(), 1u);
}

TEST_F(SntpClientTest, OnlyUnicastModePolls) {
    // Mode 1 is not kUnicast. Even with the interval at 0 the client sends nothing and the clock
    // stays at kStart.
    InThread([this] { client_.Configure(1, net_test::kAddress[1]); });
    client_.SetInterval(0);
    EXPECT_FALSE(Poll());
    EXPECT_EQ(Serve(100), 0) << "no request in another mode";
    EXPECT_EQ(Now(), kStart);
}

}  // namespace
}  // namespace sntp_client_test
