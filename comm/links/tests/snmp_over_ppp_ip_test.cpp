// IP over a PPP link: the instance's link comes up when IPCP opens; UDP requests in 0x0021 frames
// (one packet to a frame) are answered to the sender, each packet in one frame no longer than the
// peer's MRU, a response above the MRU in fragments; a packet whose length claims more than its
// frame or whose header checksum is wrong is dropped alone and counted; 0x00C1 answers above the
// MRU become tooBig; and the instance's disable closes LCP within its checks.
#include <gtest/gtest.h>

#include "comm/links/tests/ip_packets.h"
#include "comm/links/tests/ppp_fixture.h"
#include "platform/net/stack_core.h"

namespace snmp_over_ppp_ip_test {
namespace {

namespace {

using ip_test::ParseUdp;
using ip_test::UdpPacket;
using ppp_test::Bytes;
using ppp_test::Frame;
using ppp_test::kOwn;

constexpr uint32_t kPeer = 0x0A010102;  // what the peer asks IPCP for
// Backing store for g_pool, which StartIp creates anew each time it runs.
constexpr uint32_t kPoolBytes = 0x30000;
alignas(16) uint8_t g_poolMemory[kPoolBytes];
NX_PACKET_POOL g_pool;

class SnmpOverPppIpTest : public ppp_test::PppTest {
protected:
    // Shuts the link down first and only then calls net::EndOfBoot.
    ~SnmpOverPppIpTest() override {
        Shutdown();
        net::EndOfBoot();
    }

    void StartIp() {
        // The lambda runs inside Start: it builds a pool of 1568-octet packets over g_poolMemory
        // and starts the PPP transports' IP side on it. A failed ASSERT there leaves only the
        // lambda, not the test. Advance(1) then runs one tick before the test looks anything up.
        Start(
            false,
            [](uint8_t*) {
                ASSERT_EQ(nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, kPoolBytes),
                          NX_SUCCESS);
                PppTransports().StartIp(&g_pool, 0);
            },
            true);
        Advance(1);
    }

    // The datagrams of the 0x0021 frames sent, and the largest frame's information.
    std::vector<ip_test::Datagram> SentDatagrams(size_t* largest = nullptr) {
        // largest is raised with max, never reset, so the caller must start it at zero. Frames
        // that ParseUdp rejects still count toward largest but are left out of the result.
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

// One request split over frames must be lost piece by piece, while the same request in one frame
// gets an answer addressed back to the sending address and port.
TEST_F(SnmpOverPppIpTest, TheLinkComesUpWithIpcpAndUdpIsAnsweredToTheSender) {
    StartIp();
    NX_IP* ip = PppTransports().Ip(&agent_);
    ASSERT_NE(ip, nullptr);
    OpenLcp();
    EXPECT_EQ(ip->nx_ip_driver_link_up, 0u) << "down until IPCP opens";
    OpenIpcp(kPeer);
    // Sixty ticks give the dispatch thread time to see the link come up before the flag is read.
    Advance(60);  // the dispatch thread sees the link up
    EXPECT_EQ(ip->nx_ip_driver_link_up, 1u);
    EXPECT_EQ(ip->nx_ip_address, kOwn);
    const Bytes packet =
        UdpPacket(kPeer, 40123, kOwn, 161, pmpp_test::GetRequest(pmpp_test::kSysDescr, 9));
    struct Case {
        const char* what;
        std::vector<size_t> cuts;  // where the packet is split over frames
        size_t answers;
    };
    // Each frame holds one packet: the pieces of one split over frames are dropped one by one.
    for (const Case& c : {Case{"three frames", {2, 25}, 0}, Case{"one frame", {}, 1}}) {
        SCOPED_TRACE(c.what);
        // A snapshot of the counter, so each case checks only its own drops.
        const uint32_t dropped = link_.ipReceive.dropped;
        size_t from = 0;
        for (size_t i = 0; i <= c.cuts.size(); ++i) {
            // The last piece runs to the packet's end. With cuts {2, 25} the pieces are [0,2),
            // [2,25) and [25,size), so three frames go out.
            const size_t to = i < c.cuts.size() ? c.cuts[i] : packet.size();
            Feed(Frame(kPppIp, Bytes(packet.begin() + long(from), packet.begin() + long(to))));
            from = to;
        }
        Advance(2);
        const auto datagrams = SentDatagrams();
        ASSERT_EQ(datagrams.size(), c.answers);
        // For "three frames" the drop count grows by 2 + 1 = 3; for "one frame" it stays
        // unchanged.
        EXPECT_EQ(link_.ipReceive.dropped - dropped, c.answers == 0 ? c.cuts.size() + 1 : 0);
        if (c.answers == 0) {
            continue;
        }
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
    // LCP option 1 (MRU) has length 4 and value 0x0258, which is 600. The agent must store it as
    // link_.mru.
    OpenLcp({0x01, 0x04, 0x02, 0x58});  // the peer takes 600
    EXPECT_EQ(link_.mru, 600u);
    OpenIpcp(kPeer);
    Advance(60);
    // Thirty sysDescr bindings make a response longer than 600 octets, so it has to be split.
    std::vector<snmp_test::Varbind> many(30);
    for (auto& varbind : many) {
        varbind.name = pmpp_test::kSysDescr;
    }
    const Bytes get = snmp_test::Request(0, snmp_test::kAdmin, kSnmpGetRequest, many, 3);
    Feed(Frame(kPppIp, UdpPacket(kPeer, 40123, kOwn, 161, get)));
    Advance(2);
    size_t largest = 0;
    SentDatagrams(&largest);
    // More than one IP frame sent means the one response was fragmented, and no frame's
    // information may exceed the MRU.
    EXPECT_GT(link_.sent.ip, 1u) << "the response went in fragments";
    EXPECT_LE(largest, 600u);
}

TEST_F(SnmpOverPppIpTest, APacketWithABadHeaderLosesOnlyItself) {
    StartIp();
    OpenLcp();
    OpenIpcp(kPeer);
    Advance(60);
    struct Case {
        const char* what;
        // For example, 1 makes the header claim one octet more than the frame holds.
        int claimed;     // the IP total length against the packet's octets in the frame
        size_t padding;  // octets behind the packet in the frame
        bool checksum;   // the header checksum right
        bool answered;
    };
    const Case cases[] = {
        {"one octet more", 1, 0, true, false},
        {"the next frames' worth", 200, 0, true, false},
        {"more than the padding behind it", 6, 5, true, false},
        {"equal", 0, 0, true, true},
        {"less: the frame's padding is ignored", 0, 5, true, true},
        {"equal, with a bad header checksum", 0, 0, false, false},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t dropped = link_.ipReceive.dropped;
        // MIB-II counters are read before each case so the checks compare differences, not totals.
        const uint32_t received = g_DataBase.Get(dbo::ipInReceives);
        const uint32_t headerErrors = g_DataBase.Get(dbo::ipInHdrErrors);
        Bytes first =
            UdpPacket(kPeer, 40123, kOwn, 161, pmpp_test::GetRequest(pmpp_test::kSysDescr, ++id));
        // Offset 2 holds the IPv4 total length. It is set to the real size plus claimed, and then
        // Resummed recomputes the header checksum so that only the length is wrong.
        ip_test::Put16(first, 2, uint16_t(int(first.size()) + c.claimed));
        first = ip_test::Resummed(first);
        // Byte 10 is the first octet of the header checksum. Flipping bit 0x80 breaks the checksum
        // of an otherwise correct header.
        first[10] ^= c.checksum ? 0 : 0x80;
        // The padding is added after resumming, so the claimed length never covers it. A claim of
        // 6 over 5 padding octets is one octet past the frame.
        first.insert(first.end(), c.padding, 0xA5);
        Feed(Frame(kPppIp, first));
        // The bad packet's id is expected only when it should be answered. The ten good packets
        // behind it must all be answered, in order, to show that only the bad one is lost.
        std::vector<uint32_t> expected;
        if (c.answered) {
            expected.push_back(id);
        }
        for (int i = 0; i < 10; ++i) {
            expected.push_back(++id);
            Feed(Frame(kPppIp, UdpPacket(kPeer, 40123, kOwn, 161,
                                         pmpp_test::GetRequest(pmpp_test::kSysDescr, id))));
        }
        Advance(5);
        std::vector<uint32_t> answered;
        for (const auto& d : SentDatagrams()) {
            auto response = snmp_test::Decode(d.payload);
            ASSERT_TRUE(response.has_value());
            answered.push_back(response->pdu->request.request_id);
        }
        EXPECT_EQ(answered, expected);
        EXPECT_EQ(link_.ipReceive.dropped - dropped, c.answered ? 0u : 1u);
        // The MIB-II input count includes the bad packet, which gives 11 in every case.
        EXPECT_EQ(g_DataBase.Get(dbo::ipInReceives) - received, 11u) << "MIB-II's count";
        EXPECT_EQ(g_DataBase.Get(dbo::ipInHdrErrors) - headerErrors, c.answered ? 0u : 1u)
            << "MIB-II's count";
    }
}

// The peer's MRU.
class SnmpOverPppIpMruTest : public SnmpOverPppIpTest,
                             public ::testing::WithParamInterface<uint16_t> {};

// Runs once per MRU value listed in INSTANTIATE_TEST_SUITE_P.
TEST_P(SnmpOverPppIpMruTest, AResponseAboveTheMruGoesInFragmentsThatJoin) {
    const uint16_t mru = GetParam();
    // Ten varbinds of a 250-octet text: a response of about 2,700 octets.
    const std::string text(250, 'd');
    g_DataBase.SetText(dbo::sysDescr, text.data(), uint32_t(text.size()), kDbReplayFlags);
    StartIp();
    // The MRU goes in big-endian: 1500 becomes 0x05, 0xDC.
    OpenLcp({0x01, 0x04, uint8_t(mru >> 8), uint8_t(mru)});
    OpenIpcp(kPeer);
    Advance(60);
    const std::vector<snmp_test::Varbind> many(
        10, snmp_test::Varbind{pmpp_test::kSysDescr, kSnmpNull, 0, {}});
    const Bytes get = snmp_test::Request(0, snmp_test::kAdmin, kSnmpGetRequest, many, 61);
    Feed(Frame(kPppIp, UdpPacket(kPeer, 40123, kOwn, 161, get)));
    Advance(5);
    std::vector<Bytes> fragments;
    for (const ppp_test::Received& r : Of(Sent(), kPppIp)) {
        // Every fragment's frame information must fit within the MRU.
        EXPECT_LE(r.info.size(), mru);
        fragments.push_back(r.info);
    }
    // At least 2700 / mru + 1 fragments are expected: 2 at 1500 and 5 at 600.
    EXPECT_GE(fragments.size(), 2700u / mru + 1);
    // Join reassembles the fragments into one packet before it is parsed as UDP.
    const auto joined = ip_test::Join(fragments);
    ASSERT_TRUE(joined.has_value());
    const auto datagram = ParseUdp(*joined);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_GT(datagram->payload.size(), 2500u);
    auto response = snmp_test::Decode(datagram->payload);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->pdu->request.request_id, 61u);
    ASSERT_EQ(response->pdu->count, 10);
    EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[9]), text);
}

// 1500 and 600 are the MRU values tested.
INSTANTIATE_TEST_SUITE_P(Mru, SnmpOverPppIpMruTest, ::testing::Values(1500, 600));

// SNMP carried directly in 0x00C1 frames, with no IP: an answer that would pass the 600-octet MRU
// is replaced by a tooBig answer.
TEST_F(SnmpOverPppIpTest, AnAnswerInAFrameAboveTheMruIsTooBig) {
    const std::string text(250, 'd');
    g_DataBase.SetText(dbo::sysDescr, text.data(), uint32_t(text.size()), kDbReplayFlags);
    struct Case {
        const char* what;
        uint32_t version;
        size_t varbinds;
        uint32_t error;
    };
    const Case cases[] = {
        {"v1 within the MRU", 0, 2, kSnmpNoError},
        {"v1 above", 0, 3, kSnmpTooBig},
        {"v2c above", 1, 10, kSnmpTooBig},
    };
    // Starts without StartIp, so no IP instance runs, and SNMP uses its own protocol number.
    Start(false);
    OpenLcp({0x01, 0x04, 0x02, 0x58});  // the peer takes 600
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<snmp_test::Varbind> many(
            c.varbinds, snmp_test::Varbind{pmpp_test::kSysDescr, kSnmpNull, 0, {}});
        Feed(Frame(kPppSnmp,
                   snmp_test::Request(c.version, snmp_test::kAdmin, kSnmpGetRequest, many, 70)));
        const auto frames = Of(Sent(), kPppSnmp);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_LE(frames[0].info.size(), 600u);
        auto response = snmp_test::Decode(frames[0].info);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->fields.version, c.version);
        EXPECT_EQ(response->pdu->request.request_id, 70u);
        EXPECT_EQ(response->pdu->request.error_status, c.error);
        EXPECT_EQ(response->pdu->request.error_index, 0u);
        // A tooBig answer carries no bindings; a noError answer carries every binding that was
        // asked for.
        EXPECT_EQ(response->pdu->count, c.error == kSnmpNoError ? int16_t(c.varbinds) : 0);
    }
}

TEST_F(SnmpOverPppIpTest, DisablingClosesLcpWithinItsChecks) {
    StartIp();
    NX_IP* ip = PppTransports().Ip(&agent_);
    OpenLcp();
    bool done = false;
    // The disable runs on its own thread because it only returns after LCP closes. done stays
    // false until then.
    StartInThread([&] {
        NX_IP_DRIVER request{};
        request.nx_ip_driver_command = NX_LINK_DISABLE;
        request.nx_ip_driver_ptr = ip;
        // The driver reaches the link through nx_ip_driver_data, so it is pointed at the fixture's
        // link.
        ip->nx_ip_driver_data = &link_;
        _nx_ppp_driver(&request);
        done = true;
    });
    // With no time advanced, the disable must already have sent exactly one LCP frame, code 5.
    Advance(0);
    auto lcp = Of(Sent(), kPppLcp);
    ASSERT_EQ(lcp.size(), 1u);
    EXPECT_EQ(lcp[0].code(), 5) << "a Terminate-Request";
    // 30000 ticks let the close finish. The thread must then be done, LCP closed and the IP link
    // marked down.
    Advance(30000);
    EXPECT_TRUE(done);
    EXPECT_EQ(link_.lcpState, kPppClosed);
    EXPECT_EQ(ip->nx_ip_driver_link_up, 0u);
}

}  // namespace

}  // namespace
}  // namespace snmp_over_ppp_ip_test
