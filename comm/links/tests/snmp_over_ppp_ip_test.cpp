// IP over a PPP link: the instance's link comes up when IPCP opens; UDP requests in 0x0021 frames
// (whole or split over frames) are answered to the sender, each packet in one frame no longer
// than the peer's MRU; and the instance's disable closes LCP within its checks.
#include <gtest/gtest.h>

#include "comm/links/tests/ip_packets.h"
#include "comm/links/tests/ppp_fixture.h"
#include "platform/net/stack_core.h"

namespace {

using ip_test::ParseUdp;
using ip_test::UdpPacket;
using ppp_test::Bytes;
using ppp_test::Frame;
using ppp_test::kOwn;

constexpr uint32_t kPeer = 0x0A010102;  // what the peer asks IPCP for
constexpr uint32_t kPoolBytes = 0x30000;
alignas(16) uint8_t g_poolMemory[kPoolBytes];
NX_PACKET_POOL g_pool;

class SnmpOverPppIpTest : public ppp_test::PppTest {
protected:
    ~SnmpOverPppIpTest() override {
        Shutdown();
        net::EndOfBoot();
    }

    void StartIp() {
        Start(
            false,
            [](uint8_t*) {
                ASSERT_EQ(nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, kPoolBytes),
                          NX_SUCCESS);
                StartPppIp(&g_pool, 0);
            },
            true);
        Advance(1);
    }

    // The datagrams of the 0x0021 frames sent, and the largest frame's information.
    std::vector<ip_test::Datagram> SentDatagrams(size_t* largest = nullptr) {
        std::vector<ip_test::Datagram> out;
        for (const ppp_test::Received& r : Of(Sent(), kPppIp)) {
            if (largest != nullptr) {
                *largest = std::max(*largest, r.info.size());
            }
            if (auto d = ParseUdp(r.info)) {
                out.push_back(*d);
            }
        }
        return out;
    }
};

TEST_F(SnmpOverPppIpTest, TheLinkComesUpWithIpcpAndUdpIsAnsweredToTheSender) {
    StartIp();
    NX_IP* ip = PppIpInstance(&agent_);
    ASSERT_NE(ip, nullptr);
    OpenLcp();
    EXPECT_EQ(ip->nx_ip_driver_link_up, 0u) << "down until IPCP opens";
    OpenIpcp(kPeer);
    Advance(60);  // the dispatch thread sees the link up
    EXPECT_EQ(ip->nx_ip_driver_link_up, 1u);
    EXPECT_EQ(ip->nx_ip_address, kOwn);
    const Bytes packet =
        UdpPacket(kPeer, 40123, kOwn, 161, pmpp_test::GetRequest(pmpp_test::kSysDescr, 9));
    struct Case {
        const char* what;
        std::vector<size_t> cuts;  // where the packet is split over frames
    };
    for (const Case& c : {Case{"one frame", {}}, Case{"three frames", {2, 25}}}) {
        SCOPED_TRACE(c.what);
        size_t from = 0;
        for (size_t i = 0; i <= c.cuts.size(); ++i) {
            const size_t to = i < c.cuts.size() ? c.cuts[i] : packet.size();
            Feed(Frame(kPppIp, Bytes(packet.begin() + long(from), packet.begin() + long(to))));
            from = to;
        }
        Advance(2);
        const auto datagrams = SentDatagrams();
        ASSERT_EQ(datagrams.size(), 1u);
        EXPECT_EQ(datagrams[0].destination, kPeer);
        EXPECT_EQ(datagrams[0].port, 40123);
        EXPECT_EQ(datagrams[0].source, kOwn);
        auto response = snmp_test::Decode(datagrams[0].payload);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
    }
}

TEST_F(SnmpOverPppIpTest, PacketsAreNoLongerThanThePeersMru) {
    StartIp();
    OpenLcp({0x01, 0x04, 0x02, 0x58});  // the peer takes 600
    EXPECT_EQ(link_.mru, 600u);
    OpenIpcp(kPeer);
    Advance(60);
    std::vector<snmp_test::Varbind> many(30);
    for (auto& varbind : many) {
        varbind.name = pmpp_test::kSysDescr;
    }
    const Bytes get = snmp_test::Request(0, snmp_test::kAdmin, kSnmpGetRequest, many, 3);
    Feed(Frame(kPppIp, UdpPacket(kPeer, 40123, kOwn, 161, get)));
    Advance(2);
    size_t largest = 0;
    SentDatagrams(&largest);
    EXPECT_GT(link_.sent.ip, 1u) << "the response went in fragments";
    EXPECT_LE(largest, 600u);
}

TEST_F(SnmpOverPppIpTest, DisablingClosesLcpWithinItsChecks) {
    StartIp();
    NX_IP* ip = PppIpInstance(&agent_);
    OpenLcp();
    bool done = false;
    StartInThread([&] {
        NX_IP_DRIVER request{};
        request.nx_ip_driver_command = NX_LINK_DISABLE;
        request.nx_ip_driver_ptr = ip;
        ip->nx_ip_driver_data = &link_;
        _nx_ppp_driver(&request);
        done = true;
    });
    Advance(0);
    auto lcp = Of(Sent(), kPppLcp);
    ASSERT_EQ(lcp.size(), 1u);
    EXPECT_EQ(lcp[0].code(), 5) << "a Terminate-Request";
    Advance(30000);
    EXPECT_TRUE(done);
    EXPECT_EQ(link_.lcpState, kPppClosed);
    EXPECT_EQ(ip->nx_ip_driver_link_up, 0u);
}

}  // namespace
