// IP over a PMPP link: UDP requests in 0x21 frames (one packet to a frame) answered to the
// sender, a response above the MTU in fragments that join, IP lengths out of range or beyond their
// frame and other header faults dropped without swallowing the next packet and counted in MIB-II's
// ip group, and TCP connections on port 161 accepted, closed and accepted again, between two links
// wired to each other.
#include <gtest/gtest.h>

#include <array>

#include "comm/links/tests/ip_packets.h"
#include "comm/links/tests/pmpp_fixture.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/net/stack_core.h"

namespace snmp_over_pmpp_ip_test {
namespace {

namespace {

using ip_test::Datagram;
using ip_test::ParseUdp;
using ip_test::Put16;
using ip_test::Resummed;
using ip_test::UdpPacket;
using pmpp_test::Bytes;
using pmpp_test::Concat;
using pmpp_test::Framed;
using pmpp_test::Unframe;

constexpr uint32_t kOwn = 0x0A00020F;   // 10.0.2.15, the agents' own address
constexpr uint32_t kPeer = 0x0A000909;  // 10.0.9.9
constexpr uint32_t kPoolBytes = 0x30000;
alignas(16) uint8_t g_poolMemory[kPoolBytes];
NX_PACKET_POOL g_pool;

using pmpp_test::kSysDescr;

Bytes IpFrame(const Bytes& octets) {
    return Framed(Concat({0x05, 0x13, 0x21}, octets));
}

class SnmpOverPmppIpTest : public pmpp_test::PmppTest {
protected:
    ~SnmpOverPmppIpTest() override {
        Shutdown();
        net::EndOfBoot();
    }

    // count agents with their dispatch threads and IP instances.
    void StartIp(unsigned count) {
        Start(count, 1, true, [](uint8_t*) {
            ASSERT_EQ(nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, kPoolBytes),
                      NX_SUCCESS);
            PmppTransports().StartIp(&g_pool, 0);
        });
        kernel_->Advance(1);
    }

    // The datagrams in the 0x21 frames the link sent.
    std::vector<Datagram> SentDatagrams() {
        std::vector<Datagram> out;
        for (const Bytes& frame : Unframe(Sent())) {
            if (frame.size() > 3 && frame[0] == 0x05 && frame[1] == 0x13 && frame[2] == 0x21) {
                if (auto d = ParseUdp(Bytes(frame.begin() + 3, frame.end()))) {
                    out.push_back(*d);
                }
            }
        }
        return out;
    }
};

TEST_F(SnmpOverPmppIpTest, UdpRequestsAreAnsweredToTheSender) {
    StartIp(1);
    ASSERT_NE(PmppTransports().Ip(&interfaces_[0].agent), nullptr);
    const Bytes get = pmpp_test::GetRequest(kSysDescr, 9);
    const Bytes packet = UdpPacket(kPeer, 40123, kOwn, 161, get);
    struct Case {
        const char* what;
        std::vector<size_t> cuts;  // where the packet is split over frames
        size_t answers;
    };
    // Each frame holds one packet: the pieces of one split over frames are dropped one by one.
    const Case cases[] = {
        {"two frames", {30}, 0}, {"three frames", {2, 25}, 0}, {"one frame", {}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t dropped = Link().ipReceive.dropped;
        size_t from = 0;
        for (size_t i = 0; i <= c.cuts.size(); ++i) {
            const size_t to = i < c.cuts.size() ? c.cuts[i] : packet.size();
            Feed(0, IpFrame(Bytes(packet.begin() + long(from), packet.begin() + long(to))));
            from = to;
        }
        kernel_->Advance(2);
        const auto datagrams = SentDatagrams();
        ASSERT_EQ(datagrams.size(), c.answers);
        EXPECT_EQ(Link().ipReceive.dropped - dropped, c.answers == 0 ? c.cuts.size() + 1 : 0);
        if (c.answers == 0) {
            continue;
        }
        EXPECT_EQ(datagrams[0].destination, kPeer);
        EXPECT_EQ(datagrams[0].port, 40123);
        EXPECT_EQ(datagrams[0].source, kOwn);
        EXPECT_EQ(datagrams[0].sourcePort, 161);
        auto response = snmp_test::Decode(datagrams[0].payload);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
    }
    EXPECT_EQ(Link().ipFramesSent, 1u);
}

TEST_F(SnmpOverPmppIpTest, IpLengthsOutOfRangeAreDroppedAlone) {
    StartIp(1);
    const Bytes get = pmpp_test::GetRequest(kSysDescr, 9);
    const Bytes good = UdpPacket(kPeer, 40123, kOwn, 161, get);
    // Out of range, or beyond the frame: a length that claims the next frames too.
    const uint16_t beyond = uint16_t(good.size() + 1);
    for (uint16_t total : {0, 3, 19, 1501, 32767, 65535, int(beyond), 1500}) {
        SCOPED_TRACE(total);
        const uint32_t dropped = Link().ipReceive.dropped;
        const uint32_t headerErrors = g_DataBase.Get(dbo::ipInHdrErrors);
        Bytes bad = good;
        Put16(bad, 2, total);
        Feed(0, IpFrame(bad));
        Feed(0, IpFrame(good));
        kernel_->Advance(2);
        EXPECT_EQ(SentDatagrams().size(), 1u);
        EXPECT_EQ(Link().ipReceive.dropped, dropped + 1);
        EXPECT_EQ(g_DataBase.Get(dbo::ipInHdrErrors), headerErrors + 1) << "MIB-II's count";
    }
}

// Every packet of a 0x21 frame counts in ipInReceives; one whose header is bad counts once more,
// in ipInHdrErrors, and is dropped alone; one with no instance to take it counts in ipInDiscards.
TEST_F(SnmpOverPmppIpTest, ReceivedPacketsCountWhereMibIiCountsThem) {
    StartIp(1);
    const Bytes good = UdpPacket(kPeer, 40123, kOwn, 161, pmpp_test::GetRequest(kSysDescr, 9));
    const auto with = [&good](size_t at, uint8_t value) {
        Bytes p = good;
        p[at] = value;
        return p;
    };
    struct Case {
        const char* what;
        Bytes packet;
        bool instance;  // handed to the link's instance, else to none
        uint32_t headerErrors, discards;
    };
    Bytes noChecksum = with(10, 0);
    noChecksum[11] = 0;  // left out, as UDP may
    Bytes shortHeader = Resummed(with(0, 0x46));
    shortHeader.resize(20);
    Put16(shortHeader, 2, 20);  // a 24-octet header in a 20-octet packet
    const Case cases[] = {
        {"sound", good, true, 0, 0},
        {"bad header checksum", with(11, uint8_t(good[11] ^ 0x01)), true, 1, 0},
        {"checksum of zero", noChecksum, true, 1, 0},
        {"header cut short", Bytes(good.begin(), good.begin() + 19), true, 1, 0},
        {"empty frame", {}, true, 1, 0},
        {"version 6", Resummed(with(0, 0x65)), true, 1, 0},
        {"header length 16", Resummed(with(0, 0x44)), true, 1, 0},
        {"header longer than the packet", shortHeader, true, 1, 0},
        {"length beyond the frame", Resummed(with(3, uint8_t(good[3] + 1))), true, 1, 0},
        {"time to live 0 (a host takes it)", Resummed(with(8, 0)), true, 0, 0},
        {"no instance", good, false, 0, 1},
    };
    const auto count = [] {
        return std::array<uint32_t, 3>{g_DataBase.Get(dbo::ipInReceives),
                                       g_DataBase.Get(dbo::ipInHdrErrors),
                                       g_DataBase.Get(dbo::ipInDiscards)};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = count();
        SentDatagrams();  // forgets what went before
        if (c.instance) {
            Feed(0, IpFrame(c.packet));
        } else {
            InThread([&c] {
                static LinkIpReceive receive;
                LinkIpPacketReceive(&receive, nullptr, c.packet.data(), uint32_t(c.packet.size()),
                                    uint32_t(c.packet.size()));
            });
        }
        Feed(0, IpFrame(good));  // the next request
        kernel_->Advance(2);
        const auto after = count();
        EXPECT_EQ(after[0] - before[0], 2u) << "ipInReceives";
        EXPECT_EQ(after[1] - before[1], c.headerErrors) << "ipInHdrErrors";
        EXPECT_EQ(after[2] - before[2], c.discards) << "ipInDiscards";
        const bool taken = c.headerErrors == 0 && c.discards == 0;
        EXPECT_EQ(SentDatagrams().size(), taken ? 2u : 1u) << "answers";
    }
}

TEST_F(SnmpOverPmppIpTest, AResponseAboveTheMtuGoesInFragmentsThatJoin) {
    // Ten varbinds of a 250-octet text: a response of about 2,700 octets.
    const std::string text(250, 'd');
    g_DataBase.SetText(dbo::sysDescr, text.data(), uint32_t(text.size()), kDbReplayFlags);
    StartIp(1);
    const std::vector<snmp_test::Varbind> many(10, snmp_test::Varbind{kSysDescr, kSnmpNull, 0, {}});
    const Bytes get = snmp_test::Request(0, snmp_test::kAdmin, kSnmpGetRequest, many, 62);
    Feed(0, IpFrame(UdpPacket(kPeer, 40123, kOwn, 161, get)));
    kernel_->Advance(5);
    std::vector<Bytes> fragments;
    for (const Bytes& frame : Unframe(Sent())) {
        ASSERT_GT(frame.size(), 3u);
        EXPECT_EQ(frame[2], 0x21);
        fragments.emplace_back(frame.begin() + 3, frame.end());
    }
    EXPECT_EQ(fragments.size(), 2u);
    const auto joined = ip_test::Join(fragments);
    ASSERT_TRUE(joined.has_value());
    const auto datagram = ParseUdp(*joined);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->destination, kPeer);
    EXPECT_GT(datagram->payload.size(), 2500u);
    auto response = snmp_test::Decode(datagram->payload);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->pdu->request.request_id, 62u);
    ASSERT_EQ(response->pdu->count, 10);
    EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[9]), text);
}

// The client side of the TCP test, on the second link's instance: the segments it sends once
// connected, and the responses it got back.
struct Client {
    NX_TCP_SOCKET socket{};
    UINT connect = 0xFF;
    std::vector<Bytes> segments;
    size_t expected = 0;
    std::vector<Bytes> responses;
};
Client g_client;

// Whole messages cut from the received stream by their BER lengths (short and 0x81/0x82 forms).
std::vector<Bytes> Messages(const Bytes& stream) {
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 2 <= stream.size()) {
        size_t header = 2, length = stream[at + 1];
        if (length == 0x81 && at + 3 <= stream.size()) {
            header = 3, length = stream[at + 2];
        } else if (length == 0x82 && at + 4 <= stream.size()) {
            header = 4, length = size_t(stream[at + 2]) << 8 | stream[at + 3];
        }
        if (at + header + length > stream.size()) {
            break;
        }
        out.emplace_back(stream.begin() + long(at), stream.begin() + long(at + header + length));
        at += header + length;
    }
    return out;
}

TEST_F(SnmpOverPmppIpTest, TcpConnectionsAreAcceptedClosedAndAcceptedAgain) {
    StartIp(2);
    // The second link hears the first and answers for the same station.
    pmpp_test::g_cross = true;
    pmpp_test::g_peer[0] = &Link(1);
    pmpp_test::g_peerPipe[0] = 1;
    pmpp_test::g_peer[1] = &Link(0);
    pmpp_test::g_peerPipe[1] = 0;
    NX_IP* server = PmppTransports().Ip(&interfaces_[0].agent);
    NX_IP* client = PmppTransports().Ip(&interfaces_[1].agent);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    InThread([client] { nx_ip_address_set(client, kPeer, 0xFFFF0000); });
    const Bytes get = pmpp_test::GetRequest(kSysDescr, 4);
    const Bytes second = pmpp_test::GetRequest(kSysDescr, 5);
    // A stream its client closes in the middle of a message counts as undecodable, as the
    // message cut short would in a datagram.
    struct Round {
        const char* what;
        std::vector<Bytes> segments;
        size_t expected;
        uint32_t cutShort;  // snmpInASNParseErrs once the client has closed
    };
    const Round rounds[] = {
        {"one message", {get}, 1, 0},
        {"a message split, the next behind it",
         {Bytes(get.begin(), get.begin() + 10), Concat(Bytes(get.begin() + 10, get.end()), second)},
         2,
         0},
        {"a message, then the start of the next",
         {Concat(get, Bytes(second.begin(), second.begin() + 10))},
         1,
         1},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        g_client = Client{};
        g_client.segments = round.segments;
        g_client.expected = round.expected;
        StartInThread([client, server] {
            nx_tcp_socket_create(client, &g_client.socket, "client", 0, NX_FRAGMENT_OKAY,
                                 NX_IP_TIME_TO_LIVE, 4096, nullptr, nullptr);
            nx_tcp_client_socket_bind(&g_client.socket, NX_ANY_PORT, TX_NO_WAIT);
            g_client.connect =
                nx_tcp_client_socket_connect(&g_client.socket, server->nx_ip_address, 161, 300);
            if (g_client.connect != NX_SUCCESS) {
                return;
            }
            for (const Bytes& segment : g_client.segments) {
                NX_PACKET* packet = nullptr;
                nx_packet_allocate(&g_pool, &packet, NX_TCP_PACKET, TX_WAIT_FOREVER);
                nx_packet_data_append(packet, segment.data(), ULONG(segment.size()), &g_pool,
                                      TX_WAIT_FOREVER);
                nx_tcp_socket_send(&g_client.socket, packet, 300);
                tx_thread_sleep(2);
            }
            Bytes stream;
            NX_PACKET* reply = nullptr;
            while (Messages(stream).size() < g_client.expected &&
                   nx_tcp_socket_receive(&g_client.socket, &reply, 300) == NX_SUCCESS) {
                stream.insert(stream.end(), reply->nx_packet_prepend_ptr,
                              reply->nx_packet_prepend_ptr + reply->nx_packet_length);
                nx_packet_release(reply);
            }
            g_client.responses = Messages(stream);
        });
        for (int i = 0; i < 300 && g_client.responses.size() < round.expected; ++i) {
            kernel_->Advance(1);
        }
        EXPECT_EQ(g_client.connect, NX_SUCCESS);
        EXPECT_EQ(PmppTransports().TcpConnected(&interfaces_[0].agent), 1u);
        ASSERT_EQ(g_client.responses.size(), round.expected);
        for (size_t i = 0; i < round.expected; ++i) {
            auto response = snmp_test::Decode(g_client.responses[i]);
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(response->pdu->request.request_id, 4u + i);
            EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
        }

        // The client closes: the server side drops the connection and listens again.
        InThread([] {
            nx_tcp_socket_disconnect(&g_client.socket, 100);
            nx_tcp_client_socket_unbind(&g_client.socket);
            nx_tcp_socket_delete(&g_client.socket);
        });
        for (int i = 0; i < 200 && PmppTransports().TcpConnected(&interfaces_[0].agent) != 0; ++i) {
            kernel_->Advance(1);
        }
        EXPECT_EQ(PmppTransports().TcpConnected(&interfaces_[0].agent), 0u);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs) - parseErrors, round.cutShort);
        kernel_->Advance(60);
    }
}

}  // namespace

}  // namespace
}  // namespace snmp_over_pmpp_ip_test
